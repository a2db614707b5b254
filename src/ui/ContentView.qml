pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Velumen

// The main window's content: the composer on the left, the preview and the library on
// the right, with the alerts and sheets they open. It owns no workflow: it shows
// Studio's state and calls Studio's operations.
ThemedPane {
    id: root

    readonly property ComposerSettings composer: Studio.composer
    readonly property alias viewState: viewState
    readonly property alias keysSheet: keysSheet
    readonly property alias logoSheet: logoSheet
    readonly property alias spendingSheet: spendingSheet
    readonly property alias errorAlert: errorAlert
    readonly property alias forgetAlert: forgetAlert
    readonly property alias renameAlert: renameAlert
    readonly property alias deleteAlert: deleteAlert
    readonly property alias library: library
    readonly property alias legibility: legibility
    readonly property alias fullScreen: fullScreen

    padding: 0

    ViewState { id: viewState }

    ExportPanels {
        id: exportPanels

        exports: Studio.exports
        item: Studio.selectedItem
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
        showError()
    }

    // What the window's menus do; each acts on what the strip shows, as its buttons do.
    readonly property bool canExport: !Studio.exports.running && library.selectionShown
    readonly property bool canActOnSelection: library.selectionShown

    function importFiles() { importDialog.open() }

    function exportSelection() {
        const marked = library.marks.visibleMarks
        if (marked.length > 1)
            exportPanels.exportItems(marked)
        else if (canExport)
            exportPanels.exportSelected()
    }

    function deleteSelection() { library.deleteSelection() }
    function renameSelection() { library.renameSelection() }
    function selectAll() { library.selectAll() }
    function find() { library.focusSearch() }

    function showFullScreen() {
        if (library.selectionShown)
            root.openFullScreen(Studio.selection)
    }

    // An error present before the view is in a window is shown once it is.
    Window.onWindowChanged: showError()

    function showError() {
        if (Studio.error !== "" && !errorAlert.visible && Window.window !== null)
            errorAlert.open()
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

                    ScrollView {
                        id: previewControls

                        objectName: "previewControls"
                        SplitView.fillWidth: true
                        SplitView.minimumWidth: Theme.previewControlsMinimumWidth
                        contentWidth: availableWidth
                        // Fusion draws an as-needed bar even when all fits, over the slider's end.
                        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        rightPadding: ScrollBar.vertical.visible ? ScrollBar.vertical.width : 0

                        ColumnLayout {
                            width: previewControls.availableWidth
                            height: Math.max(implicitHeight, previewControls.availableHeight)
                            spacing: Theme.previewControlsSpacing

                            Switch {
                                objectName: "lyricsSwitch"
                                text: "Preview lyrics"
                                checked: viewState.showLyrics
                                onToggled: viewState.showLyrics = checked
                            }

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: Theme.rowSpacing

                                Label {
                                    textFormat: Text.PlainText
                                    text: "Background shade"
                                    color: Theme.secondaryText
                                }

                                Slider {
                                    objectName: "shadeSlider"
                                    Layout.fillWidth: true
                                    Layout.maximumWidth: Theme.shadeSliderWidth
                                    from: 0
                                    to: Theme.shadeMaximum
                                    // A drag stays continuous; an arrow key moves a hundredth.
                                    stepSize: Theme.sliderKeyStep
                                    value: root.composer.shade
                                    Accessible.name: "Background shade"
                                    onMoved: root.composer.shade = value
                                }
                            }

                            // How readable the lyrics are at this shade, beside the button that changes it.
                            Label {
                                objectName: "legibilityText"
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: legibility.text
                                color: !legibility.measured || legibility.readable ? Theme.secondaryText : Theme.destructive
                                wrapMode: Text.WordWrap
                            }

                            PlainButton {
                                objectName: "legibilityButton"
                                visible: legibility.suggestionText !== ""
                                Layout.fillWidth: true
                                text: legibility.suggestionText
                                onClicked: root.composer.shade = legibility.suggestedShade
                            }

                            Label {
                                objectName: "legibilityAdvice"
                                visible: text !== ""
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: legibility.adviceText
                                font.pixelSize: Theme.captionSize
                                color: Theme.secondaryText
                                wrapMode: Text.WordWrap
                            }

                            ExportOptionsPanel {
                                Layout.fillWidth: true
                                choices: Studio.exportChoices
                                moving: Studio.selectedItem.moving === true
                            }

                            ScrollView {
                                objectName: "lyricsEditor"
                                visible: viewState.showLyrics
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.minimumHeight: Theme.lyricsEditorHeight
                                background: Rectangle {
                                    radius: Theme.lyricsEditorRadius
                                    color: Theme.lyricsEditorBackground
                                    border.width: Theme.strokeWidth
                                    border.color: Theme.lyricsEditorStroke
                                }

                                TextArea {
                                    text: viewState.lyrics
                                    padding: Theme.lyricsEditorInset
                                    wrapMode: TextEdit.Wrap
                                    background: null
                                    Accessible.name: "Preview lyrics (not included in exports)"
                                    // Tab moves on, as everywhere else; it never types into the text.
                                    Keys.onTabPressed: event => nextItemInFocusChain(!(event.modifiers & Qt.ShiftModifier))
                                                                .forceActiveFocus(event.modifiers & Qt.ShiftModifier
                                                                                  ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                    onTextChanged: viewState.lyrics = text
                                }
                            }

                            Label {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: "Lyrics are preview only. Background shade is included in exports. New videos blend their ending into their beginning for continuous looping. Exports are silent and slightly shorter. Review the transition for ghosting in complex scenes."
                                font.pixelSize: Theme.captionSize
                                color: Theme.secondaryText
                                wrapMode: Text.WordWrap
                            }

                            // Takes the rest when the lyrics editor is hidden.
                            Item {
                                visible: !viewState.showLyrics
                                Layout.fillHeight: true
                            }
                        }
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
                    onDeleteRequested: (itemId, title) => root.confirmDeletion(itemId, title)
                    onOpenRequested: itemId => root.openFullScreen(itemId)
                    onRenameRequested: (itemId, title) => renameAlert.openFor(itemId, title)
                    onForgetRequested: (jobId, title) => {
                        forgetAlert.jobId = jobId
                        forgetAlert.open()
                    }
                    onDeleteManyRequested: itemIds => {
                        viewState.deletion = { itemIds: itemIds, title: "" }
                        deleteAlert.open()
                    }
                    onExportRequested: itemIds => {
                        if (itemIds.length > 1) {
                            exportPanels.exportItems(itemIds)
                        } else {
                            Studio.selectId(itemIds[0])
                            exportPanels.exportSelected()
                        }
                    }
                }
            }
            }
        }
    }

    function confirmDeletion(itemId, title) {
        viewState.deletion = { itemId: itemId, title: title }
        deleteAlert.open()
    }

    // The quickest check of a background on the projector: with several screens, the user
    // picks one.
    function openFullScreen(itemId) {
        Studio.selectId(itemId)
        const screens = Qt.application.screens
        if (screens.length === 1)
            fullScreen.showOn(screens[0], Studio.selectedItem)
        else if (screens.length > 1)
            screenMenu.popup()
    }

    FullScreenView {
        id: fullScreen

        objectName: "fullScreenView"
        transientParent: null
        shade: root.composer.shade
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
                onTriggered: fullScreen.showOn(modelData, Studio.selectedItem)
            }
            onObjectAdded: (index, object) => screenMenu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => screenMenu.removeItem(object)
        }
    }


    FileDialog {
        id: importDialog

        objectName: "importPanel"
        parentWindow: root.Window.window
        title: "Import"
        // Several at once, each reported as a drop's files are.
        fileMode: FileDialog.OpenFiles
        nameFilters: Panels.importFilters
        currentFolder: Panels.openFolder("import")
        onAccepted: {
            Panels.remember("import", selectedFile)
            Studio.importFiles(selectedFiles)
        }
    }

    // Movies usually live in Videos: the movie filter looks there until a folder was chosen.
    Connections {
        target: importDialog.selectedNameFilter

        function onIndexChanged() {
            if (importDialog.visible)
                importDialog.currentFolder = Panels.openFolder("import", importDialog.selectedNameFilter.index === Panels.importMovieFilter)
        }
    }

    Alert {
        id: errorAlert

        objectName: "errorAlert"
        title: "Velumen"
        message: Studio.error
        onClosed: Studio.clearError()
    }

    Connections {
        target: Studio
        function onErrorChanged() { root.showError() }
    }

    Alert {
        id: forgetAlert

        // The job the question is about.
        property string jobId

        objectName: "forgetAlert"
        title: "Forget video job?"
        message: "This removes the saved job from the app. Any downloaded original goes to Trash. It does not cancel Google's processing or billing."
        acceptText: "Forget job"
        rejectText: "Cancel"
        destructive: true
        onAccepted: Studio.videoJobs.forget(jobId)
    }

    // A new title for a background; its file keeps its name.
    Dialog {
        id: renameAlert

        property string itemId

        function openFor(id, title) {
            itemId = id
            renameField.text = title
            open()
        }

        objectName: "renameAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Theme.alertWidth
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        title: "Rename background"
        font.pixelSize: Theme.bodySize
        palette: Theme.palette
        Overlay.modal: Rectangle { color: Theme.modalDim }

        contentItem: TextField {
            id: renameField

            objectName: "renameField"
            Accessible.name: "New title"
            Keys.onReturnPressed: renameAlert.accept()
            Keys.onEnterPressed: renameAlert.accept()
        }

        footer: DialogButtonBox {
            Button {
                objectName: "rejectButton"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }

            Button {
                objectName: "acceptButton"
                text: "Rename"
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        onOpened: {
            renameField.forceActiveFocus()
            renameField.selectAll()
        }
        onAccepted: Studio.renameItem(itemId, renameField.text)
    }

    Alert {
        id: deleteAlert

        objectName: "deleteAlert"
        readonly property int count: viewState.deletion?.itemIds?.length ?? 1
        title: count > 1 ? "Delete " + count + " backgrounds?" : "Delete background?"
        message: viewState.deletion === null ? ""
                 : count > 1 ? "Remove " + count + " backgrounds from your library? Their files will be moved to the Trash. Exported copies are kept."
                 : "Remove \"" + viewState.deletion.title + "\" from your library? Its file will be moved to the Trash. Exported copies are kept."
        acceptText: "Move to Trash"
        rejectText: "Cancel"
        destructive: true
        onAccepted: {
            if (viewState.deletion?.itemIds)
                Studio.deleteItems(viewState.deletion.itemIds)
            else if (viewState.deletion !== null)
                Studio.deleteItem(viewState.deletion.itemId)
        }
        onClosed: viewState.deletion = null
    }

    Sheet {
        id: keysSheet

        objectName: "keysSheet"
        title: "Connect your AI accounts"
        content: Qt.resolvedUrl("SettingsView.qml")
    }

    Sheet {
        id: spendingSheet

        objectName: "spendingSheet"
        title: "Spending"
        content: Qt.resolvedUrl("SpendingView.qml")
    }

    // From the API settings: that sheet closes, this one opens.
    Connections {
        target: keysSheet.view
        ignoreUnknownSignals: true
        function onSpendingRequested() {
            keysSheet.close()
            spendingSheet.open()
        }
    }

    SpendingLimitAlert {
        spending: Studio.spending
    }

    Sheet {
        id: logoSheet

        objectName: "logoSheet"
        title: "Optional logo"
        content: Qt.resolvedUrl("LogoSettingsView.qml")
        onClosed: Studio.logo.save()
    }

    UpdateAlertHost {
        objectName: "updateAlerts"
    }

    // Files dropped anywhere on the window are imported, after any local work under way; a
    // tile dragged from the strip is already in the library.
    DropArea {
        id: importDrop

        objectName: "importDropArea"
        anchors.fill: parent
        onEntered: drag => drag.accepted = drag.hasUrls && drag.source === null
        onDropped: drop => {
            if (!drop.hasUrls || drop.source !== null)
                return
            drop.accept(Qt.CopyAction)
            Studio.importFiles(drop.urls)
        }
    }

    // While files are dragged over it the window says that it takes them.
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

    FocusRing {}
}
