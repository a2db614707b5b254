pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// A new title for a background; its file keeps its name.
Dialog {
    id: renameAlert

    property string itemId
    signal renameRequested(string itemId, string title)

    function openFor(id, title) {
        itemId = id
        renameField.text = title
        open()
    }

    objectName: "renameAlert"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Theme.alertWidth
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: "Rename background"
    font.pixelSize: Theme.bodySize
    palette: Theme.palette
    Overlay.modal: Rectangle { color: Theme.modalDim }

    contentItem: TextField {
        id: renameField

        objectName: "renameField"
        Accessible.name: "New title"
        Keys.onReturnPressed: renameAlert.accept()
        Keys.onEnterPressed: renameAlert.accept()
    }

    footer: DialogButtonBox {
        Button {
            objectName: "rejectButton"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }

        Button {
            objectName: "acceptButton"
            text: "Rename"
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onOpened: {
        renameField.forceActiveFocus()
        renameField.selectAll()
    }
    onAccepted: renameRequested(itemId, renameField.text)
}
