pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Velumen

// The optional logo: which file, how it is used, where and how large it sits. Every
// control writes straight into the logo settings; whoever presents the view stores the settings
// when it goes away. Emits `done()` to be closed; Return does the same.
ThemedPane {
    id: view

    required property LogoSettings logo

    signal done()

    readonly property bool overlayMode: view.logo.mode === Logo.Overlay
    readonly property bool sceneMode: view.logo.mode === Logo.Scene

    implicitWidth: Theme.logoSheetWidth
    padding: Theme.logoSheetInset
    focus: true
    background: Rectangle { color: Theme.windowBackground }

    Keys.onReturnPressed: view.done()
    Keys.onEnterPressed: view.done()

    contentItem: ColumnLayout {
        spacing: Theme.logoSheetSpacing

        Label {
            textFormat: Text.PlainText
            text: "Optional logo"
            font.pixelSize: Theme.title2Size
            font.bold: true
        }

        RowLayout {
            spacing: Theme.rowSpacing

            LogoPreview {
                objectName: "logoPreview"
                visible: hasImage
                logo: view.logo
                Layout.preferredWidth: Theme.logoPreviewWidth
                Layout.preferredHeight: Theme.logoPreviewHeight
            }

            Button {
                objectName: "chooseLogoButton"
                text: view.logo.hasLogo ? "Replace logo…" : "Choose logo…"
                onClicked: logoDialog.open()
            }

            Button {
                objectName: "removeLogoButton"
                visible: view.logo.hasLogo
                text: "Remove"
                onClicked: view.logo.remove()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.rowSpacing

            Label { text: "Use logo"; textFormat: Text.PlainText }

            SegmentedPicker {
                objectName: "logoModePicker"
                Layout.fillWidth: true
                enabled: view.logo.hasLogo
                Accessible.name: "Use logo"
                options: LogoChoices.modes
                value: view.logo.mode
                onActivated: value => view.logo.mode = value
            }
        }

        MenuPicker {
            objectName: "logoPositionPicker"
            visible: view.overlayMode
            label: "Position"
            Layout.fillWidth: true
            options: LogoChoices.positions
            value: view.logo.position
            onActivated: value => view.logo.position = value
        }

        RowLayout {
            visible: view.overlayMode
            Layout.fillWidth: true
            spacing: Theme.rowSpacing

            Label { text: "Size"; textFormat: Text.PlainText }

            Slider {
                objectName: "logoSizeSlider"
                Layout.fillWidth: true
                from: Theme.logoFractionMinimum
                to: Theme.logoFractionMaximum
                stepSize: Theme.sliderKeyStep
                value: view.logo.fraction
                Accessible.name: "Size"
                onMoved: view.logo.fraction = value
            }

            Label {
                textFormat: Text.PlainText
                objectName: "logoSizeText"
                text: Math.trunc(view.logo.fraction * 100) + "%"
            }
        }

        Label {
            textFormat: Text.PlainText
            visible: view.overlayMode
            Layout.fillWidth: true
            text: "Your original logo appears in the preview and is included in PNG and MP4 exports. Transparent PNG works best. The library background stays unchanged."
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        Label {
            textFormat: Text.PlainText
            visible: view.sceneMode
            text: "How should the logo fit into the scene?"
        }

        ScrollView {
            objectName: "logoInstructionEditor"
            visible: view.sceneMode
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.instructionEditorHeight
            background: Rectangle {
                radius: Theme.fieldRadius
                color: Theme.fieldBackground
                border.color: Theme.controlBorder
            }

            TextArea {
                text: view.logo.instruction
                padding: Theme.instructionEditorInset
                wrapMode: TextEdit.Wrap
                background: null
                Accessible.name: "How should the logo fit into the scene?"
                // Tab moves on, as everywhere else; it never types into the text.
                Keys.onTabPressed: event => nextItemInFocusChain(!(event.modifiers & Qt.ShiftModifier))
                                            .forceActiveFocus(event.modifiers & Qt.ShiftModifier
                                                              ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                onTextChanged: view.logo.instruction = text
            }
        }

        Label {
            textFormat: Text.PlainText
            visible: view.sceneMode
            Layout.fillWidth: true
            text: "Generate creates an AI interpretation using your logo as a reference. Motion first creates and saves a logo scene with OpenAI, then animates it with Google. This uses both paid APIs and may change logo details. Animate selected still uses that still as it already appears."
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.fillWidth: true

            Item { Layout.fillWidth: true }

            Button {
                objectName: "doneButton"
                text: "Done"
                highlighted: true
                onClicked: view.done()
            }
        }
    }

    FileDialog {
        id: logoDialog

        objectName: "logoPanel"
        parentWindow: view.Window.window
        title: "Choose logo"
        fileMode: FileDialog.OpenFile
        nameFilters: Panels.logoFilters
        currentFolder: Panels.openFolder("logo")
        onAccepted: {
            Panels.remember("logo", selectedFile)
            view.logo.importFile(selectedFile)
        }
    }
}
