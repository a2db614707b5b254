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

    implicitHeight: Theme.segmentedHeight
    padding: Theme.segmentedInset
    Accessible.role: Accessible.PageTabList

    background: Rectangle {
        radius: Theme.segmentedRadius
        color: Theme.controlBackground
        border.color: Theme.controlBorder
    }

    contentItem: RowLayout {
        spacing: Theme.segmentedInset

        Repeater {
            model: picker.options

            delegate: AbstractButton {
                id: segment

                required property var modelData
                // A choice, as a radio button is: Return goes on to the sheet's default.
                property bool pressedByReturn: false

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
                    radius: Theme.segmentRadius
                    color: segment.checked ? Theme.segmentChecked
                                           : segment.hovered && picker.enabled ? Theme.segmentHovered : "transparent"
                    border.color: segment.visualFocus ? Theme.mint : "transparent"
                }
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: segment.text
                    font.pixelSize: Theme.bodySize
                    color: Theme.text
                    opacity: picker.enabled ? 1 : Theme.disabledOpacity
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
}
