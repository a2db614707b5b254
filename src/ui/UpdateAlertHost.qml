pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// Shows the update check's alert, one at a time; `UpdateAlerts` keeps the ones waiting.
Item {
    id: host

    readonly property alias dialog: dialog

    Connections {
        target: UpdateAlerts
        function onCurrentChanged() { UpdateAlerts.showing ? dialog.open() : dialog.close() }
    }

    Dialog {
        id: dialog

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
        onRejected: UpdateAlerts.dismiss()

        contentItem: ColumnLayout {
            spacing: Theme.controlSpacing

            Label {
                textFormat: Text.PlainText
                objectName: "updateAlertMessage"
                Layout.fillWidth: true
                text: UpdateAlerts.currentMessage
                color: UpdateAlerts.currentWarning ? Theme.destructive : Theme.text
                font.bold: true
                wrapMode: Text.Wrap
            }

            Label {
                textFormat: Text.PlainText
                objectName: "updateAlertDetails"
                Layout.fillWidth: true
                text: UpdateAlerts.currentInformativeText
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

                    model: UpdateAlerts.currentButtons

                    Button {
                        required property string modelData
                        required property int index

                        text: modelData
                        highlighted: index === 0
                        onClicked: UpdateAlerts.choose(index)
                    }
                }
            }
        }
    }
}
