import QtQuick
import QtQuick.Controls
import QtTest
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

    function test_statusButtonsDoNotMoveThePreview() {
        const view = Fixture.createView({ google: true, items: [{ title: "Golden mountains" }], pending: "submitted" })
        atMinimumSize(view)
        const frame = control(view, "previewFrame")
        verify(control(view, "resumeButton").visible)
        const withButtons = frame.height
        Fixture.startBusy()
        tryVerify(() => !control(view, "resumeButton").visible)
        waitForRendering(view)
        compare(frame.height, withButtons)
        Fixture.finishBusy()
        tryVerify(() => control(view, "resumeButton").visible)
        waitForRendering(view)
        compare(frame.height, withButtons)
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
        tryCompare(control(view, "countText"), "text", "1 matches")
        waitForRendering(view)
        const searched = Date.now() - started

        console.log("10,000 items: opened in " + opened + " ms, scrolled to the end and back in " + scrolled
                    + " ms, searched in " + searched + " ms")
        verify(opened < 5000)
        verify(scrolled < 2000)
        verify(searched < 2000)
    }
}
