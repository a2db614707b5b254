pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Velumen

// The selected item as it will look on screen: gradient, media, shade, logo, lyrics and
// badge, in a 16:9 frame with rounded corners, as large as the offered space allows.
Item {
    id: pane

    required property real shade
    required property bool showLyrics
    required property string lyrics

    // The selected item is in sight in the strip; one a search hides is not previewed.
    required property bool selectionShown
    // The selected item as the studio's selectedItem gives it, and its looping player when it
    // moves.
    required property var selected
    required property QtObject selectedPlayer
    // The selected media's own size, and what is drawn over it as an export draws it.
    required property size mediaSize
    required property LogoSettings logo
    required property ExportChoices choices
    signal revealRequested()

    // Null for a still.
    readonly property QtObject player: selectionShown ? selectedPlayer : null
    readonly property alias frame: frame
    readonly property alias transport: transport
    // The lyrics keep the share of the picture they have on a screen of the reference width.
    readonly property real lyricsScale: frame.width / Theme.lyricsReferenceWidth

    Item {
        id: frame

        objectName: "previewFrame"
        Accessible.role: pane.player !== null ? Accessible.Animation : Accessible.Graphic
        Accessible.name: pane.selectionShown ? "Preview of " + (pane.selected.title ?? "")
                                           : "Composition preview, no generated media yet"
        Accessible.description: pane.showLyrics ? "With the sample lyrics over it" : ""
        // The playback buttons below always keep their room, so the picture never jumps.
        width: Math.max(0, Math.min(pane.width, (pane.height - transport.height - Theme.previewControlsSpacing) * Theme.previewAspect))
        height: width / Theme.previewAspect
        // Nothing drawn over the preview reaches past its frame.
        clip: true

        Shape {
            anchors.fill: parent

            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: frame.width; y2: frame.height
                    GradientStop { position: 0; color: Theme.gradientStart }
                    GradientStop { position: 0.5; color: Theme.gradientMiddle }
                    GradientStop { position: 1; color: Theme.gradientEnd }
                }
                PathLine { x: frame.width; y: 0 }
                PathLine { x: frame.width; y: frame.height }
                PathLine { x: 0; y: frame.height }
                PathLine { x: 0; y: 0 }
            }
        }

        Image {
            objectName: "previewImage"
            anchors.fill: parent
            visible: pane.selectionShown && pane.selected.moving === false
            source: visible ? (pane.selected.fileUrl ?? "") : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            autoTransform: true
            cache: false
            smooth: true
            mipmap: true
        }

        NativeVideoView {
            objectName: "nativeVideoView"
            anchors.fill: parent
            visible: pane.selectionShown && pane.selected.moving === true && pane.player !== null
            player: pane.player
        }

        Rectangle {
            objectName: "shade"
            anchors.fill: parent
            color: Theme.shadeColor
            opacity: pane.shade
        }

        PreviewLogo {
            id: logoOverlay

            objectName: "logoOverlay"
            anchors.fill: parent
            logo: pane.logo
            choices: pane.choices
            mediaSize: pane.mediaSize
        }

        ExportFrame {
            id: exportFrame

            objectName: "exportFrameOverlay"
            anchors.fill: parent
            choices: pane.choices
            source: pane.mediaSize
            visible: pane.selectionShown && active
        }

        LyricsOverlay {
            id: lyricsOverlay

            objectName: "lyricsOverlay"
            anchors.fill: parent
            anchors.margins: Theme.lyricsInset * pane.lyricsScale
            visible: pane.showLyrics
            text: pane.lyrics
            font.pixelSize: Math.max(1, Theme.lyricsSize * pane.lyricsScale)
            font.weight: Font.DemiBold
            color: Theme.lyricsColor
            shadowColor: Theme.lyricsShadow
            shadowRadius: Theme.lyricsShadowRadius * pane.lyricsScale
            shadowOffsetY: Theme.lyricsShadowOffset * pane.lyricsScale
        }

        Rectangle {
            id: badgeBox

            // The first corner, from the top-left on, where the badge covers neither the
            // lyrics nor the logo; none when every corner is taken.
            readonly property var corners: [Qt.point(Theme.badgeInset, Theme.badgeInset),
                Qt.point(frame.width - badgeBox.width - Theme.badgeInset, Theme.badgeInset),
                Qt.point(Theme.badgeInset, frame.height - badgeBox.height - Theme.badgeInset),
                Qt.point(frame.width - badgeBox.width - Theme.badgeInset, frame.height - badgeBox.height - Theme.badgeInset)]
            readonly property rect lyricsRect: {
                const r = lyricsOverlay.textRect
                return lyricsOverlay.visible ? Qt.rect(lyricsOverlay.x + r.x, lyricsOverlay.y + r.y, r.width, r.height)
                                             : Qt.rect(0, 0, 0, 0)
            }
            readonly property int corner: {
                const covers = (a, p) => a.width > 0 && a.height > 0 && p.x < a.x + a.width && a.x < p.x + badgeBox.width
                                         && p.y < a.y + a.height && a.y < p.y + badgeBox.height
                for (let i = 0; i < badgeBox.corners.length; ++i) {
                    if (!covers(badgeBox.lyricsRect, badgeBox.corners[i]) && !covers(logoOverlay.logoRect, badgeBox.corners[i]))
                        return i
                }
                return -1
            }

            objectName: "previewBadgeBox"
            visible: (!pane.selectionShown || pane.showLyrics) && corner >= 0
            x: corners[Math.max(corner, 0)].x
            y: corners[Math.max(corner, 0)].y
            width: badge.width + 2 * Theme.badgePadding
            height: badge.implicitHeight + 2 * Theme.badgePadding
            radius: height / 2
            color: Theme.badgeBackground

            Text {
                textFormat: Text.PlainText
                id: badge

                objectName: "previewBadge"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, frame.width - 2 * (Theme.badgeInset + Theme.badgePadding))
                elide: Text.ElideRight
                text: pane.selectionShown ? "LYRIC PREVIEW" : "COMPOSITION PREVIEW · NO GENERATED MEDIA YET"
                font.pixelSize: Theme.smallBadgeSize
                font.weight: Font.DemiBold
                font.letterSpacing: Theme.badgeTracking
                color: Theme.badgeText
            }
        }

        // Rounds the corners by covering them in the column's colour, which works on
        // every scene-graph backend, then draws the outline.
        Shape {
            anchors.fill: parent

            ShapePath {
                strokeWidth: -1
                fillColor: Theme.mainBackground
                fillRule: ShapePath.OddEvenFill
                startX: 0; startY: 0
                PathLine { x: frame.width; y: 0 }
                PathLine { x: frame.width; y: frame.height }
                PathLine { x: 0; y: frame.height }
                PathLine { x: 0; y: 0 }
                PathMove { x: Theme.previewRadius; y: 0 }
                PathLine { x: frame.width - Theme.previewRadius; y: 0 }
                PathArc { x: frame.width; y: Theme.previewRadius; radiusX: Theme.previewRadius; radiusY: Theme.previewRadius }
                PathLine { x: frame.width; y: frame.height - Theme.previewRadius }
                PathArc { x: frame.width - Theme.previewRadius; y: frame.height; radiusX: Theme.previewRadius; radiusY: Theme.previewRadius }
                PathLine { x: Theme.previewRadius; y: frame.height }
                PathArc { x: 0; y: frame.height - Theme.previewRadius; radiusX: Theme.previewRadius; radiusY: Theme.previewRadius }
                PathLine { x: 0; y: Theme.previewRadius }
                PathArc { x: Theme.previewRadius; y: 0; radiusX: Theme.previewRadius; radiusY: Theme.previewRadius }
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.previewRadius
            color: "transparent"
            border.width: Theme.strokeWidth
            border.color: Theme.previewStroke
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: mouse => contextMenu.popup()
        }

        Menu {
            id: contextMenu

            objectName: "previewMenu"

            MenuItem {
                objectName: "showInFiles"
                text: "Show in Files"
                enabled: pane.selectionShown
                onTriggered: pane.revealRequested()
            }
        }
    }

    // Playback of a moving item, so that its loop and the seam can be reviewed.
    Row {
        id: transport

        objectName: "transport"
        y: frame.height + Theme.previewControlsSpacing
        height: playButton.implicitHeight
        spacing: Theme.rowSpacing

        Button {
            id: playButton

            objectName: "playButton"
            visible: pane.player !== null
            text: pane.player !== null && pane.player.playing ? "Pause" : "Play"
            onClicked: pane.player.playing ? pane.player.pause() : pane.player.play()
        }

        Button {
            objectName: "seamButton"
            visible: pane.player !== null
            text: "Play the seam"
            onClicked: pane.player.playSeam()
        }

        // What the paid request that made it cost, as the spending ledger has it.
        Label {
            objectName: "costLabel"
            anchors.verticalCenter: parent.verticalCenter
            visible: pane.selectionShown
            textFormat: Text.PlainText
            text: "Cost: " + (pane.selected.cost ?? "")
            color: Theme.secondaryText
        }
    }
}
