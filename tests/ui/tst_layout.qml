import QtQuick
import QtQuick.Controls
import QtTest
import Velumen
import VelumenTest

// The window at its minimum content size, and a library too large to lay out whole.
TestCase {
    id: testCase

    name: "Layout"
    when: windowShown

    function control(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function atMinimumSize(view) {
        const window = view.Window.window
        window.width = 1080
        window.height = 740
        tryCompare(view, "width", 1080)
        tryCompare(view, "height", 740)
        waitForRendering(view)
    }

    function test_minimumSizeInMotionMode() {
        const view = Fixture.createView({ google: true, items: [{ title: "Golden mountains" }], pending: "submitted",
                                          settings: { "composition.moving": true } })
        atMinimumSize(view)

        // The preview and everything on it stay inside its rounded frame.
        const frame = control(view, "previewFrame")
        verify(frame.clip)
        const badge = control(view, "previewBadge")
        verify(badge.mapToItem(frame, badge.width, 0).x <= frame.width)

        // The Animate button keeps every word of its label.
        const label = control(view, "animateLabel")
        verify(label.visible)
        compare(label.text, "Animate library image (ignores scene box)")
        verify(!label.truncated)
        verify(label.contentWidth <= label.width + 0.5)

        // The composer overflows here: its scroll bar shows, and API settings can be reached.
        const bar = control(view, "composerScrollBar")
        verify(bar.size < 1, "the composer overflows at the minimum size")
        compare(bar.policy, ScrollBar.AlwaysOn)
        verify(bar.visible)
        const settings = control(view, "apiSettingsButton")
        bar.position = 1 - bar.size
        waitForRendering(view)
        const seen = settings.mapToItem(view, 0, settings.height)
        verify(seen.y <= view.height + 0.5, "API settings is scrolled into view")
    }

    // A job's tile sits in the strip and never moves the preview above.
    function test_jobTilesDoNotMoveThePreview() {
        const view = Fixture.createView({ google: true, items: [{ title: "Golden mountains" }], pending: "submitted" })
        atMinimumSize(view)
        const frame = control(view, "previewFrame")
        tryVerify(() => findChild(view, "jobTile"), 5000, "no jobTile")
        const tile = control(view, "jobTile")
        verify(control(tile, "resumeButton").visible)
        const withTile = frame.height
        const strip = control(view, "libraryStrip")
        verify(tile.mapToItem(strip, 0, tile.height).y <= strip.height + 0.5, "the tile fits the strip")
        Fixture.studio.videoJobs.forget(Fixture.studio.videoJobs.job("interactions/fixture").jobId)
        tryVerify(() => !findChild(view, "jobTile"))
        waitForRendering(view)
        compare(frame.height, withTile)
    }

    function resize(view, width, height) {
        const window = view.Window.window
        window.width = width
        window.height = height
        tryCompare(view, "width", width)
        tryCompare(view, "height", height)
        waitForRendering(view)
    }

    function selectFirst(view) {
        if (Fixture.studio.selection !== "")
            return
        const strip = control(view, "libraryStrip")
        tryVerify(() => strip.itemAtIndex(0) !== null)
        mouseClick(strip.itemAtIndex(0))
        tryVerify(() => Fixture.studio.selection !== "")
    }

    function overlaps(a, b) {
        return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0
            && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
    }

    function rectIn(item, target) {
        const p = item.mapToItem(target, 0, 0)
        return Qt.rect(p.x, p.y, item.width, item.height)
    }

    // The preview takes most of its column and grows with the window, in 16:9, and the lyrics
    // keep their share of it: 32 on 720 for the font, 40 on 720 for the inset.
    function test_previewGrowsAndLyricsScale_data() {
        return [
            { tag: "minimum", width: 1080, height: 740, share: 0.5 },
            { tag: "default", width: 1280, height: 820, share: 0.6 },
            { tag: "large", width: 1600, height: 1000, share: 0.6 }
        ]
    }

    function test_previewGrowsAndLyricsScale(data) {
        const view = Fixture.createView({ items: [{ title: "Golden mountains" }] })
        resize(view, data.width, data.height)
        const frame = control(view, "previewFrame")
        const column = view.width - Theme.composerWidth - 1 - 2 * Theme.mainInset
        verify(frame.width >= data.share * column, frame.width + " of " + column)
        fuzzyCompare(frame.width / frame.height, Theme.previewAspect, 0.01)

        // A four-line verse fits whole, at the size it has on the screen.
        view.viewState.lyrics = "Your light fills this place\nOur hearts are lifted in praise\nYou are holy\nForever we sing"
        const lyrics = control(view, "lyricsOverlay")
        fuzzyCompare(lyrics.font.pixelSize / frame.width, 32 / 720, 0.001)
        fuzzyCompare(lyrics.x / frame.width, 40 / 720, 0.001)
        fuzzyCompare(lyrics.shadowOffsetY / frame.width, 2 / 720, 0.001)
        const text = lyrics.textRect
        verify(text.height >= 4 * lyrics.font.pixelSize, "four lines")
        verify(text.y >= 0 && text.y + text.height <= lyrics.height, "the verse fits")
        verify(text.x >= 0 && text.x + text.width <= lyrics.width)
    }

    // Wherever the logo sits and whatever the lyrics, the badge covers neither; it goes with the lyrics.
    function test_badgeCoversNeitherLyricsNorLogo_data() {
        const rows = []
        for (const position of ["Top left", "Top right", "Bottom left", "Bottom right", "Centre"]) {
            rows.push({ tag: position + ", two lines", position: position, lines: 2 })
            rows.push({ tag: position + ", eight lines", position: position, lines: 8 })
        }
        return rows
    }

    function test_badgeCoversNeitherLyricsNorLogo(data) {
        const view = Fixture.createView({ items: [{ title: "Golden mountains" }], logo: true,
                                          settings: { logoMode: "Clean overlay", logoPosition: data.position,
                                                      logoFraction: 0.3 } })
        atMinimumSize(view)
        selectFirst(view)
        const frame = control(view, "previewFrame")
        const logo = control(view, "logoOverlay")
        tryVerify(() => logo.logoRect.width > 0, 5000, "the logo is placed")
        const verse = []
        for (let i = 0; i < data.lines; ++i)
            verse.push("Line " + (i + 1) + " of the verse")
        view.viewState.lyrics = verse.join("\n")
        waitForRendering(view)

        const box = control(view, "previewBadgeBox")
        const lyrics = control(view, "lyricsOverlay")
        const text = lyrics.textRect
        const words = Qt.rect(lyrics.x + text.x, lyrics.y + text.y, text.width, text.height)
        if (box.visible) {
            const badge = rectIn(box, frame)
            verify(!overlaps(badge, words), "the badge lies under the lyrics")
            verify(!overlaps(badge, logo.logoRect), "the badge lies under the logo")
            verify(badge.x >= 0 && badge.y >= 0 && badge.x + badge.width <= frame.width
                   && badge.y + badge.height <= frame.height)
        } else {
            verify(data.lines > 2, "with two lines a corner is always free")
        }

        view.viewState.showLyrics = false
        verify(!box.visible, "hidden with the lyrics")
    }

    // The divider between the preview and its controls is remembered.
    function test_dividerIsRemembered() {
        const view = Fixture.createView({ items: [{ title: "Golden mountains" }] })
        const split = control(view, "previewSplit")
        const preview = control(view, "preview")
        const before = preview.width
        const y = split.height / 2
        mouseDrag(split, before + Theme.splitHandleWidth / 2, y, -200, 0)
        tryVerify(() => preview.width < before - 150)
        const share = Fixture.setting("preview.share")
        fuzzyCompare(share, preview.width / split.width, 0.01)
        const narrowed = preview.width

        const again = Fixture.createView({ items: [{ title: "Golden mountains" }], settings: { "preview.share": share } })
        waitForRendering(again)
        fuzzyCompare(control(again, "preview").width, narrowed, 1)

        // Dragged back to the largest, it grows with the window again.
        const split2 = control(again, "previewSplit")
        const preview2 = control(again, "preview")
        mouseDrag(split2, preview2.width + Theme.splitHandleWidth / 2, split2.height / 2, 600, 0)
        tryVerify(() => Fixture.setting("preview.share") === 1)
    }

    function test_lyricsAreRemembered() {
        const view = Fixture.createView({ settings: { "preview.lyrics": "Amazing grace\nHow sweet the sound" } })
        compare(control(view, "lyricsOverlay").text, "Amazing grace\nHow sweet the sound")
        view.viewState.lyrics = "Be thou my vision"
        tryVerify(() => Fixture.setting("preview.lyrics") === "Be thou my vision", 3000)
    }

    // Under the preview of a moving item: pause, play, and the seam played once.
    function test_playbackButtons() {
        const view = Fixture.createView({ items: [{ title: "Violet dusk waves", moving: true, looped: true, clip: true },
                                                  { title: "Golden mountains" }] })
        selectFirst(view)
        tryVerify(() => Fixture.studio.player !== null, 5000)
        const play = control(view, "playButton")
        const seam = control(view, "seamButton")
        verify(play.visible && seam.visible)
        compare(play.text, "Pause")
        compare(seam.text, "Play the seam")
        mouseClick(play)
        verify(!Fixture.studio.player.playing)
        compare(play.text, "Play")
        mouseClick(play)
        verify(Fixture.studio.player.playing)
        compare(play.text, "Pause")

        // The seam plays and holds after the first seconds of the next pass.
        mouseClick(seam)
        verify(Fixture.studio.player.playing)
        tryVerify(() => !Fixture.studio.player.playing, 20000)
        compare(play.text, "Play")

        // A still has nothing to play, and the picture does not move when the buttons go.
        const frame = control(view, "previewFrame")
        const height = frame.height
        mouseClick(control(view, "libraryStrip").itemAtIndex(1))
        tryVerify(() => Fixture.studio.player === null)
        verify(!play.visible && !seam.visible)
        compare(frame.height, height)
    }

    // Opening, scrolling to the end and searching must each be quick; the figures are printed.
    function test_tenThousandItems() {
        let started = Date.now()
        const view = Fixture.createView({ many: 10000 })
        const strip = control(view, "libraryStrip")
        compare(Fixture.studio.itemCount, 10000)
        waitForRendering(view)
        const opened = Date.now() - started
        // Only the tiles near the visible part exist.
        verify(strip.contentItem.children.length < 100)

        started = Date.now()
        strip.positionViewAtEnd()
        waitForRendering(view)
        strip.positionViewAtBeginning()
        waitForRendering(view)
        const scrolled = Date.now() - started

        started = Date.now()
        view.viewState.librarySearch = "background 9999"
        tryCompare(control(view, "countText"), "text", "1 match")
        waitForRendering(view)
        const searched = Date.now() - started

        console.log("10,000 items: opened in " + opened + " ms, scrolled to the end and back in " + scrolled
                    + " ms, searched in " + searched + " ms")
        verify(opened < 5000)
        verify(scrolled < 2000)
        verify(searched < 2000)
    }
}
