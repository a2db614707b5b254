pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// Mutually exclusive segments of equal width. `options` holds { label, value } entries;
// a `value` matching none of them leaves every segment unselected.
Control {
    id: picker

    property var options: []
    property var value
    signal activated(var value)

    implicitHeight: 26
    padding: 2
    Accessible.role: Accessible.PageTabList

    background: Rectangle {
        radius: 7
        color: Theme.controlBackground
        border.color: Theme.controlBorder
    }

    contentItem: RowLayout {
        spacing: 2

        Repeater {
            model: picker.options

            delegate: AbstractButton {
                id: segment

                required property var modelData

                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                objectName: "segment:" + modelData.label
                text: modelData.label
                checked: picker.value === modelData.value
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.selectable: true
                Accessible.selected: checked
                onClicked: picker.activated(modelData.value)

                background: Rectangle {
                    radius: 5
                    color: segment.checked ? Qt.rgba(1, 1, 1, 0.24)
                                           : segment.hovered && picker.enabled ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                    border.color: segment.visualFocus ? Theme.mint : "transparent"
                }
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: segment.text
                    font.pixelSize: Theme.bodySize
                    color: Theme.text
                    opacity: picker.enabled ? 1 : 0.4
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
}
