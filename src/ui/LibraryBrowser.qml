pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// "Your background library": the search, the count, Make loop and Delete, and the strip.
ColumnLayout {
    id: browser

    required property ViewState viewState
    signal deleteRequested(string itemId, string title)

    readonly property alias visibleBackgrounds: filter
    readonly property alias strip: strip
    readonly property var selected: Studio.selectedItem
    // What the strip's entries show; they take it as input rather than reading the studio.
    readonly property string selection: Studio.selection
    readonly property bool busy: Studio.busy

    function select(itemId) {
        Studio.selectId(itemId)
    }

    spacing: Theme.mainSpacing

    BackgroundFilterModel {
        id: filter

        sourceModel: Studio.backgrounds
        search: browser.viewState.librarySearch
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.rowSpacing

        Label {
            textFormat: Text.PlainText
            text: "Your background library"
            font.pixelSize: Theme.headlineSize
            font.bold: true
        }

        Item { Layout.fillWidth: true }

        TextField {
            objectName: "searchField"
            Layout.preferredWidth: Theme.searchFieldWidth
            placeholderText: "Search backgrounds"
            text: browser.viewState.librarySearch
            Accessible.name: "Search saved backgrounds"
            onTextChanged: browser.viewState.librarySearch = text
        }

        Label {
            textFormat: Text.PlainText
            objectName: "countText"
            text: filter.searching ? filter.count + " matches" : Studio.itemCount + " saved"
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
        }

        Button {
            objectName: "makeLoopButton"
            visible: browser.selected.moving === true && browser.selected.looped !== true
            text: "Make loop"
            icon.source: "icons/repeat.svg"
            enabled: !Studio.busy
            onClicked: Studio.makeSelectedLoop()
        }

        Button {
            objectName: "deleteButton"
            text: "Delete"
            icon.source: "icons/trash.svg"
            enabled: !Studio.busy && Studio.selection !== ""
            onClicked: browser.deleteRequested(browser.selected.itemId, browser.selected.title)
        }
    }

    ListView {
        id: strip

        objectName: "libraryStrip"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.stripHeight
        orientation: ListView.Horizontal
        spacing: Theme.stripSpacing
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: filter
        // A little beyond the visible part, so that scrolling finds tiles already decoded.
        cacheBuffer: 600
        ScrollBar.horizontal: ScrollBar {
            policy: strip.contentWidth > strip.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: Item {
            id: cell

            required property string itemId
            required property string title
            required property bool moving
            required property bool looped
            required property url fileUrl

            width: entry.implicitWidth
            height: strip.height

            StripEntry {
                id: entry

                anchors.verticalCenter: parent.verticalCenter
                itemId: cell.itemId
                title: cell.title
                moving: cell.moving
                looped: cell.looped
                fileUrl: cell.fileUrl
                isSelected: cell.itemId === browser.selection
                busy: browser.busy
                onSelectRequested: itemId => browser.select(itemId)
                onDeleteRequested: (itemId, title) => browser.deleteRequested(itemId, title)
            }
        }

        Label {
            textFormat: Text.PlainText
            objectName: "emptyText"
            visible: filter.count === 0
            anchors.verticalCenter: parent.verticalCenter
            topPadding: Theme.stripEmptyInset
            bottomPadding: Theme.stripEmptyInset
            text: Studio.itemCount > 0 ? "No backgrounds match your search."
                                       : "Generated and imported backgrounds will appear here."
            color: Theme.secondaryText
        }
    }
}
