pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// Files dropped anywhere on the window are imported; a tile dragged from the strip is
// already in the library. While files are dragged over it the window says that it takes them.
DropArea {
    id: importDrop

    signal filesDropped(var files)

    objectName: "importDropArea"
    onEntered: drag => drag.accepted = drag.hasUrls && drag.source === null
    onDropped: drop => {
        if (!drop.hasUrls || drop.source !== null)
            return
        drop.accept(Qt.CopyAction)
        importDrop.filesDropped(drop.urls)
    }

    Rectangle {
        objectName: "dropHighlight"
        anchors.fill: parent
        visible: importDrop.containsDrag
        color: Theme.dropTint
        border.color: Theme.mint
        border.width: Theme.dropBorder

        Label {
            anchors.centerIn: parent
            text: "Drop to import into your library"
            textFormat: Text.PlainText
            font.pixelSize: Theme.headlineSize
            font.bold: true
            color: Theme.mint
        }
    }
}
