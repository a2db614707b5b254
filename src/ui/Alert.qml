pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// A modal alert: a title, a message and one or two buttons. The default button has the
// keyboard as the alert opens; Return presses the focused button, Escape rejects; either way
// the alert closes. In a destructive alert the default is Cancel, and Return never presses the
// destructive button even when Tab has moved to it, so that a stray Return destroys nothing.
Dialog {
    id: alert

    property string message
    property string acceptText: "OK"
    property string rejectText: ""
    property bool destructive: false
    readonly property bool cancelIsDefault: destructive && rejectText !== ""

    function chooseDefault() {
        if (cancelIsDefault)
            reject()
        else
            accept()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Theme.alertWidth
    modal: true
    closePolicy: Popup.CloseOnEscape
    focus: true
    font.pixelSize: Theme.bodySize
    palette: Theme.palette

    Overlay.modal: Rectangle { color: Theme.modalDim }

    contentItem: Label {
        textFormat: Text.PlainText
        objectName: "alertMessage"
        text: alert.message
        wrapMode: Text.Wrap
        Keys.onReturnPressed: alert.chooseDefault()
        Keys.onEnterPressed: alert.chooseDefault()
    }

    footer: Pane {
        padding: Theme.alertPadding
        topPadding: 0
        background: null
        // Return on a button that Return does not press chooses the default.
        Keys.onReturnPressed: alert.chooseDefault()
        Keys.onEnterPressed: alert.chooseDefault()

        contentItem: RowLayout {
            spacing: Theme.controlSpacing

            Item { Layout.fillWidth: true }

            Button {
                id: rejectButton

                objectName: "rejectButton"
                visible: alert.rejectText !== ""
                text: alert.rejectText
                highlighted: alert.cancelIsDefault
                onClicked: alert.reject()
            }

            Button {
                id: acceptButton

                // Only Space or a click confirms a deletion; Return goes to the default.
                property bool pressedByReturn: !alert.destructive

                objectName: "acceptButton"
                text: alert.acceptText
                highlighted: !alert.cancelIsDefault
                palette.buttonText: alert.destructive ? Theme.destructive : Theme.text
                font.bold: alert.destructive
                Accessible.description: alert.destructive ? "Destructive" : ""
                onClicked: alert.accept()
            }
        }
    }

    // The keyboard goes back where it was when the alert closes.
    property Item returnFocus: null
    property int returnReason: Qt.OtherFocusReason

    onAboutToShow: {
        returnFocus = parent ? parent.Window.activeFocusItem : null
        returnReason = returnFocus ? returnFocus.focusReason ?? Qt.OtherFocusReason : Qt.OtherFocusReason
    }
    onOpened: (cancelIsDefault ? rejectButton : acceptButton).forceActiveFocus(Qt.OtherFocusReason)
    // The popup's own item is what assistive technology sees of the alert.
    Component.onCompleted: {
        const item = contentItem.parent
        item.Accessible.role = Accessible.AlertMessage
        item.Accessible.name = Qt.binding(() => alert.title)
        item.Accessible.description = Qt.binding(() => alert.message)
    }
    onClosed: {
        if (returnFocus)
            returnFocus.forceActiveFocus(returnReason)
        returnFocus = null
    }
}
