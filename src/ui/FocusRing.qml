pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// The one focus ring of a window: it follows the control that has the keyboard, drawn on the
// window's own root above the popups' layer, so that it shows around the controls of sheets,
// alerts and menus too. Two bands, the accent outside and a dark one inside, so that one of
// them stands out against any control and the other against what is around it, the mint
// button included. One per window, placed anywhere in it.
Item {
    id: anchor

    readonly property alias ring: ring
    readonly property alias keyboard: keyboard

    KeyboardFocus {
        id: keyboard

        window: anchor.Window.window
    }

    Rectangle {
        id: ring

        readonly property Item target: keyboard.target
        // Each band's width; the inner one fills the gap between the control and the outer.
        readonly property int band: Theme.focusRingWidth
        readonly property int outset: 2 * band

        function place() {
            if (!target || !parent)
                return
            const area = target.mapToItem(parent, 0, 0, target.width, target.height)
            // On whole pixels, so that each band is crisp.
            x = Math.round(area.x) - outset
            y = Math.round(area.y) - outset
            width = Math.round(area.width) + 2 * outset
            height = Math.round(area.height) + 2 * outset
        }

        objectName: "focusRing"
        parent: keyboard.layer ?? anchor
        z: 2000000
        visible: target !== null
        color: "transparent"
        radius: Theme.focusRingRadius + band
        border.width: band
        border.color: Theme.focusRing

        Rectangle {
            objectName: "focusRingInner"
            anchors.fill: parent
            anchors.margins: ring.band
            color: "transparent"
            radius: Theme.focusRingRadius
            border.width: ring.band
            border.color: Theme.focusRingInner
        }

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
