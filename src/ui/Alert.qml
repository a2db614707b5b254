import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// A modal alert: a title, a message and one or two buttons. Return accepts, Escape
// rejects; either way the alert closes.
Dialog {
    id: alert

    property string message
    property string acceptText: "OK"
    property string rejectText: ""
    property bool destructive: false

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
        Keys.onReturnPressed: alert.accept()
        Keys.onEnterPressed: alert.accept()
    }

    footer: Pane {
        padding: 12
        topPadding: 0
        background: null

        contentItem: RowLayout {
            spacing: 8

            Item { Layout.fillWidth: true }

            Button {
                objectName: "rejectButton"
                visible: alert.rejectText !== ""
                text: alert.rejectText
                onClicked: alert.reject()
            }

            Button {
                objectName: "acceptButton"
                text: alert.acceptText
                highlighted: !alert.destructive
                palette.buttonText: alert.destructive ? Theme.destructive : Theme.text
                onClicked: alert.accept()
            }
        }
    }

    onOpened: contentItem.forceActiveFocus()
}
