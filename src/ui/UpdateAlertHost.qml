pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// Shows the update check's alerts one at a time, in the order they were asked for.
Item {
    id: host

    property var queue: []
    readonly property alias dialog: dialog

    Connections {
        target: UpdateAlerts

        function onAlertRequested(id, warning, message, informativeText, buttons) {
            host.queue = host.queue.concat([{ id: id, warning: warning, message: message,
                                              informativeText: informativeText, buttons: buttons }])
            host.showNext()
        }
    }

    function showNext() {
        if (dialog.visible || queue.length === 0)
            return
        dialog.current = queue[0]
        queue = queue.slice(1)
        dialog.open()
    }

    function choose(index) {
        const answered = dialog.current
        dialog.current = null
        dialog.close()
        if (answered)
            UpdateAlerts.answer(answered.id, index)
        showNext()
    }

    Dialog {
        id: dialog

        property var current: null
        readonly property alias buttons: buttonRow

        objectName: "updateAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Theme.alertWidth
        modal: true
        closePolicy: Popup.CloseOnEscape
        font.pixelSize: Theme.bodySize
        palette: Theme.palette

        Overlay.modal: Rectangle { color: Theme.modalDim }

        // Dismissing chooses the last button, as "Later" or "Cancel" would.
        onRejected: if (current) host.choose(current.buttons.length - 1)

        contentItem: ColumnLayout {
            spacing: Theme.controlSpacing

            Label {
                textFormat: Text.PlainText
                objectName: "updateAlertMessage"
                Layout.fillWidth: true
                text: dialog.current ? dialog.current.message : ""
                color: dialog.current && dialog.current.warning ? Theme.destructive : Theme.text
                font.bold: true
                wrapMode: Text.Wrap
            }

            Label {
                textFormat: Text.PlainText
                objectName: "updateAlertDetails"
                Layout.fillWidth: true
                text: dialog.current ? dialog.current.informativeText : ""
                visible: text !== ""
                wrapMode: Text.Wrap
            }
        }

        footer: Pane {
            padding: Theme.alertPadding
            topPadding: 0
            background: null

            contentItem: RowLayout {
                spacing: Theme.controlSpacing

                Item { Layout.fillWidth: true }

                Repeater {
                    id: buttonRow

                    model: dialog.current ? dialog.current.buttons : []

                    Button {
                        required property string modelData
                        required property int index

                        text: modelData
                        highlighted: index === 0
                        onClicked: host.choose(index)
                    }
                }
            }
        }
    }
}
