pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// A menu item that shows its action's shortcut at the right, as desktop menus do.
MenuItem {
    id: item

    readonly property string shortcutText: action ? ShortcutText.of(action.shortcut) : ""

    contentItem: RowLayout {
        spacing: Theme.menuShortcutSpacing

        Label {
            Layout.fillWidth: true
            text: item.text
            font: item.font
            color: item.enabled ? item.palette.windowText : item.palette.placeholderText
            elide: Text.ElideRight
        }

        Label {
            objectName: "shortcutText"
            visible: item.shortcutText !== ""
            text: item.shortcutText
            font: item.font
            color: item.palette.placeholderText
        }
    }
}
