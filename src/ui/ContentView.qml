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

    readonly property alias composer: composer
    readonly property alias viewState: viewState
    readonly property alias keysSheet: keysSheet
    readonly property alias logoSheet: logoSheet
    readonly property alias errorAlert: errorAlert
    readonly property alias forgetAlert: forgetAlert
    readonly property alias deleteAlert: deleteAlert
    readonly property alias library: library
    readonly property alias legibility: legibility

    padding: 0

    ComposerSettings { id: composer }
    ViewState { id: viewState }

    Legibility {
        id: legibility

        source: Studio.selection !== "" ? (Studio.selectedItem.fileUrl ?? "") : ""
        moving: Studio.selectedItem.moving === true
        shade: composer.shade
    }

    // Rebuild the selected item's preview player now that it can be shown.
    Component.onCompleted: {
        if (Studio.selection !== "")
            Studio.selectId(Studio.selection)
        showError()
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
            Layout.preferredWidth: Theme.composerWidth
            Layout.fillHeight: true
            composer: composer
            viewState: viewState
            onKeysRequested: keysSheet.open()
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.divider
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.mainBackground

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.mainInset
                spacing: Theme.mainSpacing

                HeaderRow {
                    Layout.fillWidth: true
                    worship: composer.worship
                    onLogoRequested: logoSheet.open()
                    onImportRequested: if (!Studio.busy) importDialog.open()
                    onExportRequested: root.startExport()
                }

                PreviewPane {
                    objectName: "preview"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.maximumHeight: width / Theme.previewAspect
                    Layout.minimumHeight: 120
                    shade: composer.shade
                    showLyrics: viewState.showLyrics
                    lyrics: viewState.lyrics
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Switch {
                        objectName: "lyricsSwitch"
                        text: "Preview lyrics"
                        checked: viewState.showLyrics
                        onToggled: viewState.showLyrics = checked
                    }

                    // How readable the lyrics are at this shade, beside the slider that changes it.
                    Label {
                        objectName: "legibilityText"
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        textFormat: Text.PlainText
                        text: legibility.text
                        color: !legibility.measured || legibility.readable ? Theme.secondaryText : Theme.destructive
                        elide: Text.ElideRight
                    }

                    PlainButton {
                        objectName: "legibilityButton"
                        visible: legibility.suggestionText !== ""
                        text: legibility.suggestionText
                        onClicked: composer.shade = legibility.suggestedShade
                    }

                    Label {
                        textFormat: Text.PlainText
                        text: "Background shade"
                        color: Theme.secondaryText
                    }

                    Slider {
                        objectName: "shadeSlider"
                        Layout.preferredWidth: Theme.shadeSliderWidth
                        from: 0
                        to: Theme.shadeMaximum
                        stepSize: 0
                        value: composer.shade
                        Accessible.name: "Background shade"
                        onMoved: composer.shade = value
                    }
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

                ScrollView {
                    objectName: "lyricsEditor"
                    visible: viewState.showLyrics
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.lyricsEditorHeight
                    background: Rectangle {
                        radius: Theme.lyricsEditorRadius
                        color: Theme.lyricsEditorBackground
                        border.width: 1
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

                StatusRow {
                    Layout.fillWidth: true
                    onForgetRequested: forgetAlert.open()
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.divider
                }

                LibraryBrowser {
                    id: library

                    Layout.fillWidth: true
                    viewState: viewState
                    onDeleteRequested: (itemId, title) => root.confirmDeletion(itemId, title)
                }
            }
        }
    }

    function confirmDeletion(itemId, title) {
        viewState.deletion = { itemId: itemId, title: title }
        deleteAlert.open()
    }

    function startExport() {
        const moving = Studio.selectedItem.moving === true
        const name = Studio.beginExport(composer.shade)
        if (name === "")
            return
        exportDialog.nameFilters = moving ? Panels.movieFilters : Panels.pngFilters
        exportDialog.defaultSuffix = Studio.selectedItem.suffix
        exportDialog.selectedFile = Panels.saveLocation(name)
        exportDialog.open()
    }

    FileDialog {
        id: importDialog

        objectName: "importPanel"
        parentWindow: root.Window.window
        title: "Import"
        fileMode: FileDialog.OpenFile
        nameFilters: Panels.importFilters
        currentFolder: Panels.openFolder("import")
        onAccepted: {
            Panels.remember("import", selectedFile)
            if (!Studio.busy)
                Studio.importMedia(selectedFile)
        }
    }

    // Movies usually live in Videos: the movie filter looks there until a folder was chosen.
    Connections {
        target: importDialog.selectedNameFilter

        function onIndexChanged() {
            if (importDialog.visible)
                importDialog.currentFolder = Panels.openFolder("import", importDialog.selectedNameFilter.index === 2)
        }
    }

    FileDialog {
        id: exportDialog

        objectName: "exportPanel"
        parentWindow: root.Window.window
        title: "Export"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        onAccepted: Studio.finishExport(selectedFile)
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

        objectName: "forgetAlert"
        title: "Forget video job?"
        message: "This removes the saved job from the app. Any downloaded original goes to Trash. It does not cancel Google's processing or billing."
        acceptText: "Forget job"
        rejectText: "Cancel"
        destructive: true
        onAccepted: Studio.videoJob.forget()
    }

    Alert {
        id: deleteAlert

        objectName: "deleteAlert"
        title: "Delete background?"
        message: viewState.deletion === null ? ""
                 : "Remove \"" + viewState.deletion.title + "\" from your library? Its file will be moved to the Trash. Exported copies are kept."
        acceptText: "Move to Trash"
        rejectText: "Cancel"
        destructive: true
        onAccepted: {
            if (viewState.deletion !== null)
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
        id: logoSheet

        objectName: "logoSheet"
        title: "Optional logo"
        content: Qt.resolvedUrl("LogoSettingsView.qml")
        onClosed: Studio.logo.save()
    }

    UpdateAlertHost {
        objectName: "updateAlerts"
    }

    FocusRing {}
}
