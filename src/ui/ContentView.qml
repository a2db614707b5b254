pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Velumen

// The main window's content: the composer on the left, the preview and the library on
// the right, with the alerts and sheets they open. It places the views and wires each to the
// part of the studio it shows; it owns no workflow.
ThemedPane {
    id: root

    readonly property ComposerSettings composer: Studio.composer
    readonly property alias viewState: viewState
    readonly property Sheet keysSheet: sheets.keysSheet
    readonly property Sheet logoSheet: sheets.logoSheet
    readonly property Sheet spendingSheet: sheets.spendingSheet
    readonly property alias errorAlert: errorAlert
    readonly property alias forgetAlert: forgetAlert
    readonly property alias renameAlert: renameAlert
    readonly property alias deleteAlert: deleteAlert
    readonly property alias library: library
    readonly property alias legibility: legibility
    readonly property FullScreenView fullScreen: fullScreenHost.view

    padding: 0

    ViewState { id: viewState }

    ExportPanels {
        id: exportPanels

        exports: Studio.exports
    }

    Legibility {
        id: legibility

        source: Studio.selection !== "" ? (Studio.selectedItem.fileUrl ?? "") : ""
        moving: Studio.selectedItem.moving === true
        shade: root.composer.shade
        shape: Studio.exportChoices.shape
    }

    // Rebuild the selected item's preview player now that it can be shown. The keyboard starts
    // on the next step the composer highlights.
    Component.onCompleted: {
        if (Studio.selection !== "")
            Studio.selectId(Studio.selection)
        composerColumn.focusNextStep()
    }

    // What the window's menus do; each acts on what the strip shows, as its buttons do.
    readonly property bool canExport: !Studio.exports.running && library.selectionShown
    readonly property bool canActOnSelection: library.selectionShown

    function importFiles() { importDialog.open() }

    function exportSelection() { Studio.exports.ask(library.marks.visibleMarks) }

    function deleteSelection() { library.deleteSelection() }
    function renameSelection() { library.renameSelection() }
    function selectAll() { library.selectAll() }
    function find() { library.focusSearch() }

    // The delete question opens as the deletion awaits its answer.
    function confirmDeletion(itemId, title) { viewState.deletion = { itemId: itemId, title: title } }

    function showFullScreen() {
        if (library.selectionShown)
            openFullScreen(Studio.selection)
    }

    function openFullScreen(itemId) {
        Studio.selectId(itemId)
        fullScreenHost.show()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ComposerColumn {
            id: composerColumn

            Layout.preferredWidth: Theme.composerWidth
            Layout.fillHeight: true
            composer: root.composer
            keys: Studio.keys
            logo: Studio.logo
            videoJobs: Studio.videoJobs
            generating: Studio.generating
            selectedStill: library.selectionShown && Studio.selectedItem.moving === false
            onKeysRequested: keysSheet.open()
            onGenerateRequested: Studio.generate()
            onAnimateRequested: Studio.animateSelected()
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: Theme.strokeWidth
            color: Theme.divider
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.mainBackground

            // Scrolls on a screen too small for the window's usual minimum.
            Flickable {
                id: mainFlick

                anchors.fill: parent
                contentWidth: width
                contentHeight: Math.max(height, mainColumn.implicitHeight + 2 * Theme.mainInset)
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar {
                    objectName: "mainScrollBar"
                    policy: mainFlick.contentHeight > mainFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

            ColumnLayout {
                id: mainColumn

                x: Theme.mainInset
                y: Theme.mainInset
                width: mainFlick.contentWidth - 2 * Theme.mainInset
                height: mainFlick.contentHeight - 2 * Theme.mainInset
                spacing: Theme.mainSpacing

                HeaderRow {
                    Layout.fillWidth: true
                    worship: root.composer.worship
                    canExport: root.canExport
                    onLogoRequested: logoSheet.open()
                    onImportRequested: importDialog.open()
                    onExportRequested: root.exportSelection()
                }

                // The preview beside its controls; the divider between them is remembered.
                SplitView {
                    id: previewSplit

                    objectName: "previewSplit"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: implicitHeight
                    // The least it needs: the column scrolls below this, and the preview takes the rest above.
                    implicitHeight: 160
                    orientation: Qt.Horizontal

                    // As wide as the height allows, within the remembered share of the row.
                    readonly property real previewLargest: Math.max(0, Math.min(
                        (height - preview.transport.height - Theme.previewControlsSpacing) * Theme.previewAspect,
                        width - Theme.previewControlsMinimumWidth - Theme.splitHandleWidth))

                    handle: Item {
                        id: handle

                        implicitWidth: Theme.splitHandleWidth

                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 1
                            height: parent.height
                            color: handle.SplitHandle.hovered || handle.SplitHandle.pressed ? Theme.secondaryText : Theme.divider
                        }
                    }

                    onResizingChanged: {
                        if (resizing)
                            return
                        // Dragged to the largest size: the preview keeps growing with the window.
                        viewState.preview.share = preview.width >= previewLargest - 1 ? 1 : preview.width / width
                        preview.SplitView.preferredWidth = Qt.binding(() => previewSplit.preferredPreviewWidth())
                    }

                    function preferredPreviewWidth() {
                        return Math.min(previewLargest, viewState.preview.share * width)
                    }

                    PreviewPane {
                        id: preview

                        objectName: "preview"
                        SplitView.preferredWidth: previewSplit.preferredPreviewWidth()
                        SplitView.minimumWidth: Math.min(previewSplit.previewLargest, 200)
                        SplitView.maximumWidth: previewSplit.previewLargest
                        shade: root.composer.shade
                        showLyrics: viewState.showLyrics
                        lyrics: viewState.lyrics
                        selectionShown: library.selectionShown
                        selected: Studio.selectedItem
                        selectedPlayer: Studio.player
                        mediaSize: Studio.previewSize
                        logo: Studio.logo
                        choices: Studio.exportChoices
                        onRevealRequested: Studio.reveal()
                    }

                    PreviewControls {
                        SplitView.fillWidth: true
                        SplitView.minimumWidth: Theme.previewControlsMinimumWidth
                        viewState: viewState
                        composer: root.composer
                        legibility: legibility
                        exportChoices: Studio.exportChoices
                        moving: Studio.selectedItem.moving === true
                    }
                }

                StatusRow {
                    status: Studio.status
                    busy: Studio.busy
                    undoOffered: Studio.undoOffered
                    progress: Studio.progress
                    exports: Studio.exports
                    Layout.fillWidth: true
                    onUndoRequested: Studio.undoDelete()
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: Theme.strokeWidth
                    color: Theme.divider
                }

                LibraryBrowser {
                    id: library

                    Layout.fillWidth: true
                    viewState: viewState
                    backgrounds: Studio.backgrounds
                    videoJobs: Studio.videoJobs
                    itemCount: Studio.itemCount
                    selection: Studio.selection
                    selected: Studio.selectedItem
                    dragUris: ids => Studio.dragUris(ids)
                    onSelectRequested: itemId => Studio.selectId(itemId)
                    onLoopRequested: itemId => Studio.makeLoop(itemId)
                    onShowInFilesRequested: itemIds => Studio.showItemsInFiles(itemIds)
                    onDeleteRequested: (itemId, title) => root.confirmDeletion(itemId, title)
                    onDeleteManyRequested: itemIds => viewState.deletion = { itemIds: itemIds, title: "" }
                    onOpenRequested: itemId => root.openFullScreen(itemId)
                    onRenameRequested: (itemId, title) => renameAlert.openFor(itemId, title)
                    onForgetRequested: jobId => forgetAlert.openFor(jobId)
                    onExportRequested: itemIds => Studio.exports.ask(itemIds)
                }
            }
            }
        }
    }


    FullScreenHost {
        id: fullScreenHost

        item: Studio.selectedItem
        shade: root.composer.shade
        player: Studio.player
        logo: Studio.logo
        choices: Studio.exportChoices
        mediaSize: Studio.previewSize
    }

    ImportPanel {
        id: importDialog

        parentWindow: root.Window.window
        onFilesChosen: files => Studio.importFiles(files)
    }

    ErrorAlert {
        id: errorAlert

        error: Studio.error
        onDismissed: Studio.clearError()
    }

    ForgetAlert {
        id: forgetAlert

        jobs: Studio.videoJobs
    }

    RenameAlert {
        id: renameAlert

        onRenameRequested: (itemId, title) => Studio.renameItem(itemId, title)
    }

    DeleteAlert {
        id: deleteAlert

        deletion: viewState.deletion
        onDeleteRequested: itemIds => Studio.deleteItems(itemIds)
        onClosed: viewState.deletion = null
    }

    AccountSheets {
        id: sheets

        keys: Studio.keys
        spending: Studio.spending
        logo: Studio.logo
    }

    UpdateAlertHost {
        objectName: "updateAlerts"
    }

    ImportDropArea {
        anchors.fill: parent
        onFilesDropped: files => Studio.importFiles(files)
    }

    FocusRing {}
}
