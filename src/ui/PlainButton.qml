pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velumen

// A borderless button: its label only, optionally with a symbol, wrapping when long.
AbstractButton {
    id: control

    property color color: Theme.mint
    property int pixelSize: Theme.subheadlineSize

    hoverEnabled: true
    padding: 0
    icon.width: Theme.plainIconSize
    icon.height: Theme.plainIconSize
    opacity: !enabled ? Theme.disabledOpacity : pressed ? Theme.plainPressedOpacity
                                              : hovered ? Theme.plainHoveredOpacity : 1
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: RowLayout {
        spacing: Theme.plainIconSpacing

        IconImage {
            visible: control.icon.source.toString() !== ""
            source: control.icon.source
            sourceSize: Qt.size(control.icon.width, control.icon.height)
            color: control.color
        }

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: control.text
            color: control.color
            font.pixelSize: control.pixelSize
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }
    }
}
