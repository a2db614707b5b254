pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// Beside the preview: the lyrics switch, the shade and how readable it leaves the lyrics, the
// export options, the lyrics editor and what the preview leaves out of exports.
ScrollView {
    id: previewControls

    required property ViewState viewState
    required property ComposerSettings composer
    required property Legibility legibility
    required property ExportChoices exportChoices
    // The selected item moves: its export options differ.
    required property bool moving

    objectName: "previewControls"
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
            checked: previewControls.viewState.showLyrics
            onToggled: previewControls.viewState.showLyrics = checked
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
                value: previewControls.composer.shade
                Accessible.name: "Background shade"
                onMoved: previewControls.composer.shade = value
            }
        }

        // How readable the lyrics are at this shade, beside the button that changes it.
        Label {
            objectName: "legibilityText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: previewControls.legibility.text
            color: !previewControls.legibility.measured || previewControls.legibility.readable ? Theme.secondaryText : Theme.destructive
            wrapMode: Text.WordWrap
        }

        PlainButton {
            objectName: "legibilityButton"
            visible: previewControls.legibility.suggestionText !== ""
            Layout.fillWidth: true
            text: previewControls.legibility.suggestionText
            onClicked: previewControls.composer.shade = previewControls.legibility.suggestedShade
        }

        Label {
            objectName: "legibilityAdvice"
            visible: text !== ""
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: previewControls.legibility.adviceText
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        ExportOptionsPanel {
            Layout.fillWidth: true
            choices: previewControls.exportChoices
            moving: previewControls.moving
        }

        ScrollView {
            objectName: "lyricsEditor"
            visible: previewControls.viewState.showLyrics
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
                text: previewControls.viewState.lyrics
                padding: Theme.lyricsEditorInset
                wrapMode: TextEdit.Wrap
                background: null
                Accessible.name: "Preview lyrics (not included in exports)"
                // Tab moves on, as everywhere else; it never types into the text.
                Keys.onTabPressed: event => nextItemInFocusChain(!(event.modifiers & Qt.ShiftModifier))
                                            .forceActiveFocus(event.modifiers & Qt.ShiftModifier
                                                              ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                onTextChanged: previewControls.viewState.lyrics = text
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
            visible: !previewControls.viewState.showLyrics
            Layout.fillHeight: true
        }
    }
}
