import QtQuick
import QtTest
import VelumenTest

// Renders the window with a small library into screenshots/ for people to look at; the
// pictures are not compared.
TestCase {
    id: testCase

    name: "Screenshot"
    when: windowShown

    function sampleLibrary() {
        return [
            { title: "Golden mountains at dawn" },
            { title: "Violet dusk waves", moving: true, looped: true },
            { title: "Amber light through soft clouds" },
            { title: "Teal aurora over the lake" },
            { title: "Starry night field", moving: true },
            { title: "Minimal gradient, rose and gold" },
            { title: "Watercolour meadow" },
            { title: "Cinematic forest light" }
        ]
    }

    function allThumbnailsShown(view) {
        const strip = findChild(view, "libraryStrip")
        let shown = 0
        for (let i = 0; i < strip.contentItem.children.length; ++i) {
            const thumbnail = findChild(strip.contentItem.children[i], "thumbnail")
            if (thumbnail && thumbnail.ready)
                ++shown
        }
        return shown >= 5
    }

    function test_mainWindow() {
        const view = Fixture.createView({ openAI: true, google: false, items: sampleLibrary(), logo: true,
                                          settings: { logoMode: "Clean overlay" } })
        tryVerify(() => allThumbnailsShown(view), 5000)
        tryVerify(() => findChild(view, "previewImage").status === Image.Ready)
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "main-window.png") !== "")
    }

    // For the README: the lyrics' legibility under the preview, below the target.
    function test_legibility() {
        const view = Fixture.createView({ openAI: true, items: sampleLibrary(), settings: { "composition.shade": 0.05 } })
        tryVerify(() => allThumbnailsShown(view), 5000)
        tryVerify(() => view.legibility.measured, 5000)
        tryVerify(() => findChild(view, "previewImage").status === Image.Ready)
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "legibility.png") !== "")
    }

    function test_motionWithJobAndEmptyLibrary() {
        const view = Fixture.createView({ google: true, pending: "downloaded",
                                          settings: { "composition.moving": true, "composition.worship": false } })
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "motion-empty.png") !== "")
    }

    function test_sheets() {
        const view = Fixture.createView({ openAI: true, logo: true, items: sampleLibrary().slice(0, 2),
                                          settings: { "logoMode": "Clean overlay" } })
        view.keysSheet.open()
        tryVerify(() => view.keysSheet.opened)
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "keys-sheet.png") !== "")
        view.keysSheet.close()
        tryVerify(() => !view.keysSheet.visible)

        view.logoSheet.open()
        tryVerify(() => view.logoSheet.opened)
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "logo-sheet.png") !== "")
        view.logoSheet.close()
        tryVerify(() => !view.logoSheet.visible)

        view.confirmDeletion("x", "Golden mountains at dawn")
        tryVerify(() => view.deleteAlert.opened)
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "delete-alert.png") !== "")
    }

    function test_minimumSize() {
        const view = Fixture.createView({ google: true, items: sampleLibrary(), pending: "submitted",
                                          settings: { "composition.moving": true } })
        const window = view.Window.window
        window.width = 1080
        window.height = 740
        tryCompare(view, "height", 740)
        tryVerify(() => allThumbnailsShown(view), 5000)
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "minimum-size.png") !== "")
    }

    function test_libraryOfVideos() {
        const videos = [
            { title: "Violet dusk waves over the quiet harbour at evening", moving: true, looped: true, clip: true },
            { title: "Violet dusk waves over the quiet harbour at night", moving: true, looped: true, clip: true },
            { title: "Starry night field", moving: true, clip: true },
            { title: "Golden mountains at dawn" },
            { title: "Teal aurora over the lake", moving: true, looped: true, clip: true },
            { title: "A clip that does not decode", moving: true }
        ]
        const view = Fixture.createView({ google: true, items: videos })
        tryVerify(() => allThumbnailsShown(view), 20000)
        const strip = findChild(view, "libraryStrip")
        // Hovering an entry shows its whole title.
        mouseMove(strip, 80, 40)
        wait(1200)
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "library-videos.png") !== "")
    }
}
