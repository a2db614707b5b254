pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// What can be done with the library tile the menu was opened on; the browser acts on the
// marks the tile belongs to.
Menu {
    id: entryMenu

    property string itemId
    property string itemTitle
    property bool moving
    property bool looped

    signal exportRequested()
    signal loopRequested()
    signal openRequested()
    signal renameRequested()
    signal showInFilesRequested()
    signal deleteRequested()

    // Shows what can be done with the tile `cell`.
    function openFor(cell) {
        itemId = cell.itemId
        itemTitle = cell.title
        moving = cell.moving
        looped = cell.looped
        popup()
    }

    objectName: "entryMenu"

    MenuItem {
        objectName: "exportItem"
        text: "Export…"
        onTriggered: entryMenu.exportRequested()
    }

    MenuItem {
        objectName: "makeLoopItem"
        text: "Make loop"
        visible: entryMenu.moving && !entryMenu.looped
        // Hidden, it is also passed over by the arrow keys.
        enabled: visible
        height: visible ? implicitHeight : 0
        onTriggered: entryMenu.loopRequested()
    }

    MenuItem {
        objectName: "fullScreenItem"
        text: "Show Full Screen"
        onTriggered: entryMenu.openRequested()
    }

    MenuItem {
        objectName: "renameItem"
        text: "Rename…"
        onTriggered: entryMenu.renameRequested()
    }

    MenuItem {
        objectName: "showInFilesItem"
        text: "Show in Files"
        onTriggered: entryMenu.showInFilesRequested()
    }

    MenuSeparator {}

    MenuItem {
        objectName: "deleteFromLibrary"
        text: "Delete from library…"
        palette.windowText: Theme.destructive
        palette.text: Theme.destructive
        onTriggered: entryMenu.deleteRequested()
    }
}
