pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// One library item in the strip: its thumbnail, title and kind. A click asks for its
// selection; the context menu offers its deletion.
AbstractButton {
    id: entry

    required property string itemId
    required property string title
    required property bool moving
    required property bool looped
    required property url fileUrl
    required property bool isSelected
    // While the studio is busy nothing can be deleted.
    required property bool busy
    signal selectRequested(string itemId)
    signal deleteRequested(string itemId, string title)

    padding: Theme.entryInset
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selectable: true
    Accessible.selected: isSelected
    onClicked: entry.selectRequested(entry.itemId)
    // Titles are cut to the tile's width; two alike must still be told apart.
    ToolTip.visible: hovered
    ToolTip.delay: Theme.toolTipDelay
    ToolTip.text: title

    background: Rectangle {
        radius: Theme.entryRadius
        color: entry.isSelected ? Theme.entrySelected
                                : entry.hovered ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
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

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: menu.popup()
    }

    Menu {
        id: menu

        objectName: "entryMenu"

        MenuItem {
            objectName: "deleteFromLibrary"
            text: "Delete from library…"
            enabled: !entry.busy
            palette.windowText: Theme.destructive
            palette.text: Theme.destructive
            onTriggered: entry.deleteRequested(entry.itemId, entry.title)
        }
    }
}
