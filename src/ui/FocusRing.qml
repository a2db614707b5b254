pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// The one focus ring of a window: it follows the control that has the keyboard, over
// everything, sheets included. It shows only when the focus came from the keyboard, as a
// click needs no ring. One per window, placed anywhere in it.
Item {
    id: anchor

    readonly property alias ring: ring

    Rectangle {
        id: ring

        readonly property Item target: anchor.Window.activeFocusItem
        readonly property bool fromKeyboard: target !== null && target.visible
                                             && (target.focusReason === Qt.TabFocusReason
                                                 || target.focusReason === Qt.BacktabFocusReason
                                                 || target.focusReason === Qt.ShortcutFocusReason)

        function place() {
            if (!target || !parent)
                return
            const area = target.mapToItem(parent, 0, 0, target.width, target.height)
            x = area.x - Theme.focusRingGap
            y = area.y - Theme.focusRingGap
            width = area.width + 2 * Theme.focusRingGap
            height = area.height + 2 * Theme.focusRingGap
        }

        objectName: "focusRing"
        // Above the popups' layer, so that it shows around the controls of sheets and alerts.
        parent: anchor.Window.window ? anchor.Window.window.contentItem : anchor
        z: 2000000
        visible: fromKeyboard
        color: "transparent"
        radius: Theme.focusRingRadius
        border.width: Theme.focusRingWidth
        border.color: Theme.focusRing

        onTargetChanged: place()
        onVisibleChanged: place()

        // Scrolling and layout move the control without telling it; each frame asks again.
        Connections {
            target: anchor.Window.window
            enabled: ring.visible

            function onAfterAnimating() { ring.place() }
        }
    }
}
