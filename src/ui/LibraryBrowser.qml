pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// "Your background library": the search, the count, Make loop and Delete, and the strip.
ColumnLayout {
    id: browser

    required property ViewState viewState
    // The studio's items (a BackgroundListModel) and video jobs, and what the studio selects.
    required property var backgrounds
    required property VideoJobs videoJobs
    required property int itemCount
    required property string selection
    // The selected item as the studio's selectedItem gives it.
    required property var selected
    // The file addresses a drag of the items `ids` offers, each under its title.
    required property var dragUris
    signal selectRequested(string itemId)
    signal loopRequested(string itemId)
    signal showInFilesRequested(var itemIds)
    signal deleteRequested(string itemId, string title)
    signal deleteManyRequested(var itemIds)
    signal exportRequested(var itemIds)
    signal openRequested(string itemId)
    signal forgetRequested(string jobId, string title)
    signal renameRequested(string itemId, string title)

    readonly property alias visibleBackgrounds: filter
    readonly property alias strip: strip
    readonly property alias marks: marks
    // The selected item is among those the search leaves in sight.
    readonly property bool selectionShown: selection !== "" && marks.visibleMarks.indexOf(selection) >= 0

    function select(itemId) {
        if (itemId === "")
            return
        selectRequested(itemId)
        strip.positionViewAtIndex(marks.rowOf(itemId), ListView.Contain)
    }

    // Once the keyboard works in the strip, its ring follows the selected tile.
    function focusCurrentTile() {
        const cell = strip.itemAtIndex(marks.rowOf(selection))
        if (cell && strip.activeFocus)
            cell.entry.forceActiveFocus(Qt.TabFocusReason)
    }

    function selectAll() {
        select(marks.selectAll())
    }

    function renameSelection() {
        if (selectionShown)
            renameRequested(selection, marks.titleOf(selection))
    }

    function deleteSelection() {
        requestDelete(marks.visibleMarks)
    }

    function focusSearch() {
        searchField.forceActiveFocus(Qt.ShortcutFocusReason)
        searchField.selectAll()
    }

    // What a drag from a tile offers: every mark when the tile is one of them, else the tile,
    // each under its title.
    function dragUrisOf(itemId) { return dragUris(marks.targetsOf(itemId)) }

    function dragOut(tile, itemId) {
        const uris = dragUrisOf(itemId)
        if (uris.length === 0)
            return
        tile.Drag.mimeData = { "text/uri-list": uris.join("\r\n") }
        tile.Drag.startDrag(Qt.CopyAction)
    }

    function requestDelete(itemIds, title) {
        if (itemIds.length === 1)
            browser.deleteRequested(itemIds[0], title ?? marks.titleOf(itemIds[0]))
        else if (itemIds.length > 1)
            browser.deleteManyRequested(itemIds)
    }

    spacing: Theme.mainSpacing

    BackgroundFilterModel {
        id: filter

        sourceModel: browser.backgrounds
        search: browser.viewState.librarySearch
    }

    StripSelection {
        id: marks

        model: filter
        current: browser.selection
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
            id: searchField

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
            text: filter.searching ? (filter.count === 1 ? "1 match" : filter.count + " matches")
                                   : browser.itemCount + " saved"
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
        }

        Button {
            objectName: "makeLoopButton"
            visible: browser.selected.moving === true && browser.selected.looped !== true && browser.selectionShown
            text: "Make loop"
            icon.source: "icons/repeat.svg"
            onClicked: browser.loopRequested(browser.selection)
        }

        Button {
            objectName: "deleteButton"
            text: "Delete"
            icon.source: "icons/trash.svg"
            // Only what the strip shows: never an item the search hides.
            enabled: marks.visibleMarks.length > 0
            onClicked: browser.requestDelete(marks.visibleMarks)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.stripSpacing

        // The video jobs come first, where their loops will appear, and stay in sight however
        // far the library is scrolled.
        JobStrip {
            jobs: browser.videoJobs
            onForgetRequested: (jobId, title) => browser.forgetRequested(jobId, title)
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
            Keys.onPressed: event => {
                const extend = (event.modifiers & Qt.ShiftModifier) !== 0
                if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                    browser.select(marks.step(event.key === Qt.Key_Left ? -1 : 1, extend))
                } else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                    browser.select(marks.edge(event.key === Qt.Key_End, extend))
                } else if (event.matches(StandardKey.SelectAll)) {
                    browser.selectAll()
                } else {
                    // These open a question, which takes the keyboard.
                    if (event.key === Qt.Key_F2)
                        browser.renameSelection()
                    else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace)
                        browser.deleteSelection()
                    else
                        return
                    event.accepted = true
                    return
                }
                event.accepted = true
                browser.focusCurrentTile()
            }
            ScrollBar.horizontal: ScrollBar {
                policy: strip.contentWidth > strip.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            delegate: Item {
                id: cell

                readonly property alias entry: entry
                required property string itemId
                required property string title
                required property bool moving
                required property bool looped
                required property url fileUrl
                required property string cost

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
                    cost: cell.cost
                    isSelected: marks.marks.indexOf(cell.itemId) >= 0
                    onDragRequested: itemId => browser.dragOut(entry, itemId)
                    onSelectRequested: (itemId, modifiers) => {
                        entry.forceActiveFocus(Qt.MouseFocusReason)
                        browser.select(marks.click(itemId, modifiers))
                    }
                    onContextRequested: itemId => {
                    browser.select(marks.contextClick(itemId))
                    entryMenu.openFor(cell)
                }
                onOpenRequested: itemId => browser.openRequested(itemId)
                }
            }

            Label {
                textFormat: Text.PlainText
                objectName: "emptyText"
                visible: filter.count === 0 && browser.videoJobs.count === 0
                anchors.verticalCenter: parent.verticalCenter
                topPadding: Theme.stripEmptyInset
                bottomPadding: Theme.stripEmptyInset
                text: browser.itemCount > 0 ? "No backgrounds match your search."
                                           : "Generated and imported backgrounds will appear here."
                color: Theme.secondaryText
            }
        }
    }

    // One menu for every tile, made once.
    EntryMenu {
        id: entryMenu

        onExportRequested: browser.exportRequested(marks.targetsOf(entryMenu.itemId))
        onLoopRequested: browser.loopRequested(entryMenu.itemId)
        onOpenRequested: browser.openRequested(entryMenu.itemId)
        onRenameRequested: browser.renameRequested(entryMenu.itemId, entryMenu.itemTitle)
        onShowInFilesRequested: browser.showInFilesRequested(marks.targetsOf(entryMenu.itemId))
        onDeleteRequested: browser.requestDelete(marks.targetsOf(entryMenu.itemId), entryMenu.itemTitle)
    }
}
