pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick
import Velumen

// Sizes in points (one logical pixel each) and colours as sRGB components.
QtObject {
    id: theme

    // Text styles
    readonly property int largeTitleSize: 26
    readonly property int title2Size: 17
    readonly property int title3Size: 15
    readonly property int headlineSize: 13
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int subheadlineSize: 11
    readonly property int captionSize: 10
    readonly property int smallBadgeSize: 9

    // Colours of the dark appearance
    readonly property color text: Qt.rgba(1, 1, 1, 0.88)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.55)
    readonly property color disabledText: Qt.rgba(1, 1, 1, 0.32)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.1)
    readonly property color mint: Qt.rgba(0.388, 0.902, 0.886, 1)
    readonly property color onMint: Qt.rgba(0.02, 0.11, 0.11, 1)
    readonly property color destructive: Qt.rgba(1.0, 0.42, 0.39, 1)
    readonly property color windowBackground: Qt.rgba(0.11, 0.12, 0.15, 1)
    readonly property color controlBackground: Qt.rgba(1, 1, 1, 0.1)
    readonly property color controlBorder: Qt.rgba(1, 1, 1, 0.14)
    readonly property color fieldBackground: Qt.rgba(0, 0, 0, 0.25)
    readonly property color highlight: Qt.rgba(0.2, 0.46, 0.86, 1)
    readonly property color modalDim: Qt.rgba(0, 0, 0, 0.45)

    // Spacing, strokes and shapes shared by the controls
    readonly property int rowSpacing: 10
    readonly property int controlSpacing: 8
    readonly property int iconSpacing: 6
    readonly property int strokeWidth: 1
    readonly property int fieldRadius: 6
    readonly property int symbolSize: 16
    readonly property real disabledOpacity: 0.4
    readonly property int busyIndicatorSize: 18
    readonly property int statusProgressWidth: 160
    readonly property int updateProgressWidth: 60
    readonly property int menuShortcutSpacing: 24

    // Plain (link-like) buttons
    readonly property int plainIconSize: 14
    readonly property int plainIconSpacing: 5
    readonly property real plainPressedOpacity: 0.6
    readonly property real plainHoveredOpacity: 0.8

    // Segmented pickers
    readonly property int segmentedHeight: 26
    readonly property int segmentedInset: 2
    readonly property int segmentedRadius: 7
    readonly property int segmentRadius: 5
    readonly property color segmentChecked: Qt.rgba(1, 1, 1, 0.24)
    readonly property color segmentHovered: Qt.rgba(1, 1, 1, 0.06)

    // The controls' dark palette, for the window and every pane, sheet and alert.
    readonly property Palette palette: Palette {
        window: theme.windowBackground
        windowText: theme.text
        base: Qt.rgba(0.13, 0.14, 0.17, 1)
        alternateBase: Qt.rgba(0.16, 0.17, 0.2, 1)
        text: theme.text
        button: Qt.rgba(0.2, 0.21, 0.24, 1)
        buttonText: theme.text
        brightText: "white"
        highlight: theme.highlight
        highlightedText: "white"
        link: theme.mint
        mid: Qt.rgba(0.25, 0.26, 0.3, 1)
        dark: Qt.rgba(0.05, 0.05, 0.07, 1)
        light: Qt.rgba(0.3, 0.31, 0.35, 1)
        shadow: "black"
        toolTipBase: Qt.rgba(0.2, 0.21, 0.24, 1)
        toolTipText: theme.text
        placeholderText: theme.secondaryText

        // After the shorthands above, which set every group at once.
        Component.onCompleted: {
            disabled.windowText = theme.disabledText
            disabled.text = theme.disabledText
            disabled.buttonText = theme.disabledText
            disabled.button = Qt.rgba(0.16, 0.17, 0.2, 1)
            disabled.highlight = Qt.rgba(0.3, 0.32, 0.36, 1)
        }
    }

    // Window layout
    readonly property int composerWidth: 310
    readonly property int composerInset: 24
    readonly property int composerSpacing: 24
    readonly property color composerBackground: Qt.rgba(0.08, 0.10, 0.13, 1)
    readonly property int mainInset: 28
    readonly property int mainSpacing: 18
    readonly property color mainBackground: Qt.rgba(0.055, 0.065, 0.09, 1)

    // Composer
    readonly property int composerGroupSpacing: 14
    readonly property int sceneEditorHeight: 115
    readonly property int sceneEditorInset: 8
    readonly property int sceneEditorRadius: 10
    readonly property color sceneEditorBackground: Qt.rgba(0, 0, 0, 0.25)
    readonly property int generateVerticalInset: 7
    readonly property int startersSpacing: 10
    readonly property real taglineTracking: 2

    // Header and preview
    readonly property int titleBlockSpacing: 5
    readonly property real previewAspect: 1.7777777777777777
    readonly property int previewRadius: 16
    readonly property color previewStroke: Qt.rgba(1, 1, 1, 0.10)
    // What an export shape leaves out, and the outline of what it keeps.
    readonly property color exportFrameOutside: Qt.rgba(0, 0, 0, 0.55)
    readonly property color exportFrameStroke: Qt.rgba(1, 1, 1, 0.85)
    readonly property color gradientStart: Qt.rgba(0.06, 0.16, 0.23, 1)
    readonly property color gradientMiddle: Qt.rgba(0.15, 0.25, 0.31, 1)
    readonly property color gradientEnd: Qt.rgba(0.33, 0.26, 0.21, 1)
    readonly property color shadeColor: "black"
    readonly property color lyricsColor: "white"
    readonly property int lyricsSize: 32
    readonly property int lyricsInset: 40
    // The lyrics' size and inset are for a preview this wide; they scale with the preview.
    readonly property int lyricsReferenceWidth: 720
    readonly property color lyricsShadow: Qt.rgba(0, 0, 0, 0.7)
    readonly property real lyricsShadowRadius: 5
    readonly property real lyricsShadowOffset: 2
    readonly property int badgeInset: 16
    readonly property int badgePadding: 10
    readonly property real badgeTracking: 1
    readonly property color badgeBackground: Qt.rgba(0, 0, 0, 0.3)
    readonly property color badgeText: "white"

    // Preview controls
    readonly property int previewControlsWidth: 300
    readonly property int previewControlsMinimumWidth: 240
    readonly property int previewControlsSpacing: 12
    readonly property int splitHandleWidth: 18
    readonly property int shadeSliderWidth: 140
    // Over the window while files are dragged onto it
    readonly property color dropTint: Qt.rgba(0.388, 0.902, 0.886, 0.08)
    readonly property int dropBorder: 3
    // What an arrow key moves the shade and logo sliders by.
    readonly property real sliderKeyStep: 0.01
    readonly property int lyricsEditorHeight: 72
    readonly property int lyricsEditorInset: 8
    readonly property int lyricsEditorRadius: 8
    readonly property color lyricsEditorBackground: Qt.rgba(1, 1, 1, 0.05)
    readonly property color lyricsEditorStroke: Qt.rgba(1, 1, 1, 0.12)

    // Library
    readonly property int searchFieldWidth: 155
    readonly property int stripHeight: 145
    readonly property int stripSpacing: 12
    readonly property int stripEmptyInset: 28
    readonly property int entryInset: 8
    // A video job's tile in the strip
    readonly property int jobTileInset: 5
    // Two tiles' room; more jobs scroll.
    readonly property int jobStripWidth: 2 * (Constants.tileSize.width + 2 * 8) + 12
    readonly property int jobTileIndicator: 12
    readonly property color jobTileBorder: Qt.rgba(0.388, 0.902, 0.886, 0.35)
    readonly property int entrySpacing: 7
    readonly property int entryRadius: 12
    readonly property color entrySelected: Qt.rgba(0.388, 0.902, 0.886, 0.14)
    readonly property color entryHovered: Qt.rgba(1, 1, 1, 0.03)
    readonly property int thumbnailWidth: Constants.tileSize.width
    readonly property int thumbnailHeight: Constants.tileSize.height
    readonly property int thumbnailRadius: 8
    readonly property color thumbnailBackdrop: Qt.rgba(1, 1, 1, 0.06)
    readonly property int filmSymbolSize: 22

    // Sheets
    readonly property int sheetRadius: 10
    readonly property int keysSheetWidth: 570
    readonly property int keysSheetMargin: 28
    readonly property int keysSheetSpacing: 16
    readonly property int logoSheetWidth: 560
    readonly property int logoSheetInset: 28
    readonly property int logoSheetSpacing: 18
    readonly property int logoPreviewWidth: 100
    readonly property int logoPreviewHeight: 80
    readonly property int instructionEditorHeight: 90
    readonly property int instructionEditorInset: 8
    readonly property real logoFractionMinimum: Constants.logoFractionMinimum
    readonly property real logoFractionMaximum: Constants.logoFractionMaximum
    readonly property real shadeMaximum: Constants.shadeMaximum

    // Alerts
    readonly property int alertWidth: 420
    readonly property int alertPadding: 12

    readonly property int toolTipDelay: 600

    // The keyboard's focus ring, around whichever control has the keyboard
    readonly property color focusRing: theme.mint
    readonly property color focusRingInner: theme.onMint
    readonly property int focusRingWidth: 2
    readonly property int focusRingRadius: 6

    // The film badge over a movie's poster in the strip
    readonly property int filmBadgeSize: 12
    readonly property int filmBadgePadding: 3
    readonly property int filmBadgeInset: 5
    readonly property color filmBadgeBackground: Qt.rgba(0, 0, 0, 0.55)
}
