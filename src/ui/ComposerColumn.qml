pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The left column: what to make, how, and the button that asks for it.
Rectangle {
    id: column

    required property ComposerSettings composer
    required property ApiKeys keys
    required property LogoSettings logo
    required property VideoJobs videoJobs
    // A paid press is on its way; one at a time.
    required property bool generating
    // A still is selected and in sight in the strip: only such a still is animated, never
    // one a search hides.
    required property bool selectedStill
    signal keysRequested()
    signal generateRequested()
    signal animateRequested()

    readonly property var starters: ["Gentle waves beneath a violet dusk sky",
        "Warm amber light drifting through soft clouds", "Deep teal aurora over a quiet mountain lake"]

    readonly property bool sceneLogo: logo.mode === Logo.Scene && logo.hasLogo
    readonly property size stillPixels: ComposerChoices.stillPixels(composer.stillSize)
    readonly property bool neededKey: composer.moving ? keys.hasVideoKey : keys.hasKey
    // One press at a time; moving jobs already at Google hold nothing but their number.
    readonly property bool canGenerate: !generating && neededKey && !(sceneLogo && !keys.hasKey)
                                        && !(composer.moving && videoJobs.full) && composer.hasScene

    implicitWidth: Theme.composerWidth
    color: Theme.composerBackground

    // The keyboard goes to what the column highlights as the next step: connecting a key,
    // else Generate, else the scene to describe.
    function focusNextStep() {
        const next = connect.visible ? connect : generate.enabled ? generate : sceneEditor
        next.forceActiveFocus(Qt.OtherFocusReason)
    }

    Flickable {
        id: flick

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: apiSettings.top
        anchors.bottomMargin: Theme.composerSpacing
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 2 * Theme.composerInset)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Motion mode at the minimum window size needs more height than there is: say so.
        // The control that takes the keyboard is scrolled into view.
        function reveal(item) {
            for (let ancestor = item; ancestor; ancestor = ancestor.parent) {
                if (ancestor === content) {
                    const area = item.mapToItem(content, 0, 0, item.width, item.height)
                    const top = area.y + content.y - Theme.composerInset
                    const bottom = area.y + area.height + content.y + Theme.composerInset
                    if (top < contentY)
                        contentY = Math.max(0, top)
                    else if (bottom > contentY + height)
                        contentY = Math.min(contentHeight - height, bottom - height)
                    return
                }
            }
        }

        Connections {
            target: flick.Window.window

            function onActiveFocusItemChanged() { flick.reveal(flick.Window.activeFocusItem) }
        }

        ScrollBar.vertical: ScrollBar {
            objectName: "composerScrollBar"
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: content

            x: Theme.composerInset
            y: Theme.composerInset
            width: flick.width - 2 * Theme.composerInset
            height: flick.contentHeight - 2 * Theme.composerInset
            spacing: Theme.composerSpacing

            RowLayout {
                spacing: Theme.iconSpacing

                Symbol {
                    symbol: "sparkles"
                    size: Theme.title3Size
                    color: Theme.text
                }

                Label {
                    textFormat: Text.PlainText
                    text: "Velumen"
                    font.pixelSize: Theme.title3Size
                    font.bold: true
                }
            }

            Label {
                textFormat: Text.PlainText
                objectName: "tagline"
                text: column.composer.worship ? "MADE FOR WORSHIP" : "CREATIVE BACKGROUNDS"
                font.pixelSize: Theme.captionSize
                font.letterSpacing: Theme.taglineTracking
                color: Theme.secondaryText
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.composerGroupSpacing

                Label {
                    textFormat: Text.PlainText
                    text: "Create a background"
                    font.pixelSize: Theme.headlineSize
                    font.bold: true
                }

                SegmentedPicker {
                    objectName: "stylingPicker"
                    Layout.fillWidth: true
                    Accessible.name: "Worship or Non Worship styling"
                    options: [{ label: "Worship", value: true }, { label: "Non Worship", value: false }]
                    value: column.composer.worship
                    onActivated: value => column.composer.worship = value
                }

                SegmentedPicker {
                    objectName: "formatPicker"
                    Layout.fillWidth: true
                    Accessible.name: "Format"
                    options: [{ label: "Still", value: false }, { label: "Motion", value: true }]
                    value: column.composer.moving
                    onActivated: value => column.composer.moving = value
                }

                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "Describe your scene · sets the subject"
                    font.pixelSize: Theme.subheadlineSize
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }

                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.sceneEditorHeight
                    background: Rectangle {
                        radius: Theme.sceneEditorRadius
                        color: Theme.sceneEditorBackground
                    }

                    TextArea {
                        id: sceneEditor

                        objectName: "sceneEditor"
                        text: column.composer.scene
                        padding: Theme.sceneEditorInset
                        wrapMode: TextEdit.Wrap
                        background: null
                        Accessible.name: "Scene"
                        // Tab moves on, as everywhere else; it never types into the text.
                        Keys.onTabPressed: event => nextItemInFocusChain(!(event.modifiers & Qt.ShiftModifier))
                                                    .forceActiveFocus(event.modifiers & Qt.ShiftModifier
                                                                      ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        onTextChanged: column.composer.scene = text
                    }
                }

                MenuPicker {
                    objectName: "stylePicker"
                    Layout.fillWidth: true
                    label: "Style"
                    options: ComposerChoices.styles
                    value: column.composer.style
                    onActivated: value => column.composer.style = value
                }

                MenuPicker {
                    objectName: "durationPicker"
                    visible: column.composer.moving
                    Layout.fillWidth: true
                    label: "Duration"
                    options: ComposerChoices.durations
                    value: column.composer.seconds
                    onActivated: value => column.composer.seconds = value
                }

                MenuPicker {
                    objectName: "resolutionPicker"
                    visible: column.composer.moving
                    Layout.fillWidth: true
                    label: "Resolution"
                    options: ComposerChoices.resolutions
                    value: column.composer.resolution
                    onActivated: value => column.composer.resolution = value
                }

                MenuPicker {
                    objectName: "qualityPicker"
                    visible: !column.composer.moving
                    Layout.fillWidth: true
                    label: "Quality"
                    options: ComposerChoices.qualities
                    value: column.composer.quality
                    onActivated: value => column.composer.quality = value
                }

                MenuPicker {
                    objectName: "stillSizePicker"
                    visible: !column.composer.moving
                    Layout.fillWidth: true
                    label: "Still size"
                    options: ComposerChoices.stillSizes
                    value: column.composer.stillSize
                    onActivated: value => column.composer.stillSize = value
                }

                Label {
                    textFormat: Text.PlainText
                    objectName: "modelCaption"
                    Layout.fillWidth: true
                    text: column.composer.moving ? "Google Gemini Omni Flash · natural scene motion"
                                                 : "GPT Image · %1 × %2 · PNG".arg(column.stillPixels.width)
                                                                                .arg(column.stillPixels.height)
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }

                Button {
                    id: animate

                    objectName: "animateButton"
                    visible: column.composer.moving && column.selectedStill
                    Layout.fillWidth: true
                    text: "Animate library image (ignores scene box)"
                    // Wider than the column on one line: the label wraps rather than lose words.
                    contentItem: Label {
                        objectName: "animateLabel"
                        text: animate.text
                        font: animate.font
                        color: animate.palette.buttonText
                        opacity: animate.enabled ? 1 : 0.5
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    enabled: !column.generating && column.keys.hasVideoKey && !column.videoJobs.full
                    onClicked: column.animateRequested()
                }

                Button {
                    id: generate

                    objectName: "generateButton"
                    Layout.fillWidth: true
                    text: column.composer.moving ? "Generate motion" : "Generate still"
                    icon.source: "icons/sparkles.svg"
                    icon.color: enabled ? Theme.onMint : Theme.disabledText
                    enabled: column.canGenerate
                    topPadding: Theme.generateVerticalInset
                    bottomPadding: Theme.generateVerticalInset
                    font.bold: true
                    // Disabled, it is grey like any disabled button: the accent would still call
                    // it the next step when that is "Connect" below it.
                    palette.buttonText: enabled ? Theme.onMint : Theme.disabledText
                    background: Rectangle {
                        radius: 6
                        color: !generate.enabled ? Theme.controlBackground
                                                 : generate.down ? Qt.darker(Theme.mint, 1.2) : Theme.mint
                    }
                    onClicked: column.generateRequested()
                }

                Label {
                    textFormat: Text.PlainText
                    objectName: "priceEstimate"
                    Layout.fillWidth: true
                    text: ComposerChoices.priceEstimate(column.composer.moving, column.composer.quality,
                                                        column.composer.seconds, column.composer.resolution,
                                                        column.sceneLogo, column.composer.stillSize)
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }

                Label {
                    textFormat: Text.PlainText
                    objectName: "costNote"
                    Layout.fillWidth: true
                    text: column.sceneLogo
                          ? "AI logo mode uploads your logo to OpenAI. Motion uses one OpenAI image request plus one Google video request; the scene image is also saved."
                          : column.composer.moving
                            ? "One paid Google video request. Animate still uploads the selected image to Google. API billing is separate from OpenAI."
                            : "One paid OpenAI image request."
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }

                Button {
                    id: connect

                    objectName: "connectButton"
                    visible: !column.neededKey
                    highlighted: true
                    text: column.composer.moving ? "Connect Google video" : "Connect OpenAI"
                    onClicked: column.keysRequested()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Theme.strokeWidth
                color: Theme.divider
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.startersSpacing

                Label {
                    textFormat: Text.PlainText
                    text: "Scene starters"
                    font.pixelSize: Theme.headlineSize
                    font.bold: true
                }

                Repeater {
                    model: column.starters

                    delegate: PlainButton {
                        required property string modelData
                        required property int index

                        objectName: "starter" + index
                        Layout.fillWidth: true
                        text: modelData
                        onClicked: column.composer.scene = modelData
                    }
                }
            }

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 0
            }
        }
    }

    // Pinned under the column, so that the keys are in reach however far the choices run.
    PlainButton {
        id: apiSettings

        objectName: "apiSettingsButton"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.composerInset
        anchors.bottomMargin: Theme.composerInset
        text: "API settings"
        icon.source: "icons/gearshape.svg"
        color: Theme.secondaryText
        pixelSize: Theme.bodySize
        onClicked: column.keysRequested()
    }
}
