pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// The quickest check of a background on the projector: the full-screen window, and with
// several screens the menu where the user picks one.
Item {
    id: host

    // The item shown, as the studio's selectedItem gives it.
    required property var item
    required property real shade
    required property QtObject player
    required property LogoSettings logo
    required property ExportChoices choices
    required property size mediaSize

    readonly property alias view: fullScreen

    // With one screen the item shows there at once; with several the menu asks which.
    function show() {
        const screens = Qt.application.screens
        if (screens.length === 1)
            fullScreen.showOn(screens[0])
        else if (screens.length > 1)
            screenMenu.popup()
    }

    FullScreenView {
        id: fullScreen

        objectName: "fullScreenView"
        transientParent: null
        item: host.item
        shade: host.shade
        player: host.player
        logo: host.logo
        choices: host.choices
        mediaSize: host.mediaSize
    }

    Menu {
        id: screenMenu

        objectName: "screenMenu"

        MenuItem {
            text: "Show full screen on"
            enabled: false
        }

        Instantiator {
            model: Qt.application.screens
            delegate: MenuItem {
                required property var modelData

                text: modelData.name + " · " + modelData.width + " × " + modelData.height
                onTriggered: fullScreen.showOn(modelData)
            }
            onObjectAdded: (index, object) => screenMenu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => screenMenu.removeItem(object)
        }
    }
}
