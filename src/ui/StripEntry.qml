pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// One library item in the strip: its thumbnail, title and kind. A click asks for its
// selection, with the keys held for marking several; a double-click, to see it full screen;
// a right click asks for the strip's menu of what can be done with it.
AbstractButton {
    id: entry

    required property string itemId
    required property string title
    required property bool moving
    required property bool looped
    required property url fileUrl
    // What the paid request that made it cost, or "cost not recorded".
    required property string cost
    required property bool isSelected
    signal selectRequested(string itemId, int modifiers)
    signal contextRequested(string itemId)
    signal openRequested(string itemId)
    // Dragged far enough to leave the strip: the strip says what the drag offers and starts it.
    signal dragRequested(string itemId)

    padding: Theme.entryInset
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selectable: true
    Accessible.selected: isSelected
    // Only the keyboard clicks the button itself; the mouse goes through the area below.
    onClicked: entry.selectRequested(entry.itemId, Qt.NoModifier)
    // Titles are cut to the tile's width; two alike must still be told apart.
    ToolTip.visible: hovered
    ToolTip.delay: Theme.toolTipDelay
    ToolTip.text: title + "\n" + cost

    background: Rectangle {
        radius: Theme.entryRadius
        color: entry.isSelected ? Theme.entrySelected
                                : entry.hovered ? Theme.entryHovered : "transparent"
    }

    contentItem: ColumnLayout {
        spacing: Theme.entrySpacing

        Thumbnail {
            id: thumbnail

            objectName: "thumbnail"
            Layout.preferredWidth: Theme.thumbnailWidth
            Layout.preferredHeight: Theme.thumbnailHeight
            radius: Theme.thumbnailRadius
            backdrop: Theme.thumbnailBackdrop
            source: entry.fileUrl
            movie: entry.moving

            Symbol {
                objectName: "filmSymbol"
                anchors.centerIn: parent
                visible: !thumbnail.ready
                symbol: "film"
                size: Theme.filmSymbolSize
                color: Theme.mint
            }

            // Over a movie's poster the film symbol stays, small, so that it still reads as one.
            Rectangle {
                objectName: "filmBadge"
                visible: thumbnail.ready && entry.moving
                x: Theme.filmBadgeInset
                y: parent.height - height - Theme.filmBadgeInset
                width: Theme.filmBadgeSize + 2 * Theme.filmBadgePadding
                height: width
                radius: Theme.filmBadgePadding + 2
                color: Theme.filmBadgeBackground

                Symbol {
                    anchors.centerIn: parent
                    symbol: "film"
                    size: Theme.filmBadgeSize
                    color: Theme.mint
                }
            }
        }

        Label {
            textFormat: Text.PlainText
            objectName: "entryTitle"
            Layout.preferredWidth: Theme.thumbnailWidth
            text: entry.title
            font.pixelSize: Theme.captionSize
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Label {
            textFormat: Text.PlainText
            objectName: "kindBadge"
            text: !entry.moving ? "STILL" : entry.looped ? "LOOP" : "MOTION"
            font.pixelSize: Theme.smallBadgeSize
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }

    // Dragged out, a tile hands the files of what it stands for, under their titles, to the
    // file manager or a presentation program. The drag starts once the handler has taken the
    // press, outside its signal, so that nothing binds the drag to the handler's state.
    Drag.dragType: Drag.None
    Drag.supportedActions: Qt.CopyAction

    function startDragOut() {
        if (dragOut.active)
            entry.dragRequested(entry.itemId)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                entry.contextRequested(entry.itemId)
            } else {
                entry.selectRequested(entry.itemId, mouse.modifiers)
            }
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                entry.openRequested(entry.itemId)
        }

        // Inside the area, so that it sees the press the area takes and can take over a drag.
        DragHandler {
            id: dragOut

            objectName: "dragOut"
            target: null
            onActiveChanged: {
                if (active)
                    Qt.callLater(entry.startDragOut)
            }
        }
    }
}
