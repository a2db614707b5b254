import QtQuick
import QtTest
import Velumen
import VelumenTest

// The export's size, repeat and codec beside the preview, and the kept frame over it.
TestCase {
    name: "ExportPanel"
    when: windowShown

    function control(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function test_keptFrameFollowsTheShape() {
        const view = Fixture.createView({ items: [{ title: "Dawn" }] })
        const overlay = control(view, "exportFrameOverlay")
        tryVerify(() => Fixture.studio.previewSize.width === 384)
        verify(!overlay.visible)

        Fixture.studio.exportChoices.sizeIndex = 4 // 1080 × 1920 portrait
        verify(overlay.visible)
        const kept = Fixture.studio.exportChoices.keptRect(Qt.size(overlay.width, overlay.height),
                                                           Fixture.studio.previewSize, Qt.size(1080, 1920))
        const frame = control(view, "exportFrame")
        compare(frame.x, kept.x)
        compare(frame.width, kept.width)
        compare(frame.height, overlay.height)
        // A portrait frame of a 16 : 9 picture: 9 / 16 of its height wide (its sides even), about the centre.
        fuzzyCompare(frame.width, overlay.height * 9 / 16, 4)
        fuzzyCompare(frame.x + frame.width / 2, overlay.width / 2, 1)

        Fixture.studio.exportChoices.sizeIndex = 0
        verify(!overlay.visible)
    }

    // Exports draw the shade the window's slider shows, kept as an export draws it.
    function test_exportsTakeTheShadeShown() {
        const view = Fixture.createView({ items: [{ title: "Dawn" }] })
        view.composer.shade = 0.35
        compare(Fixture.studio.exports.shade, 0.35)
        view.composer.shade = 0
        compare(Fixture.studio.exports.shade, 0)
        Fixture.studio.exports.shade = 3
        compare(Fixture.studio.exports.shade, 0.8)
        Fixture.studio.exports.shade = Number.NaN
        compare(Fixture.studio.exports.shade, 0)
    }

    // The preview's logo sits where the export puts it: in its corner of the kept frame.
    function test_logoMovesIntoTheKeptFrame() {
        const view = Fixture.createView({ items: [{ title: "Dawn" }], logo: true,
                                          settings: { logoMode: "Clean overlay", logoPosition: "Bottom left" } })
        const logo = control(view, "logoOverlay")
        tryVerify(() => logo.logoRect.width > 0, 5000, "the logo is placed")
        // Copies: a rect property read in QML follows the property.
        const copy = r => Qt.rect(r.x, r.y, r.width, r.height)
        const wide = copy(logo.logoRect)
        Fixture.studio.exportChoices.sizeIndex = 4 // portrait
        const frame = control(view, "exportFrame")
        const narrow = copy(logo.logoRect)
        verify(narrow.x >= frame.x && narrow.x + narrow.width <= frame.x + frame.width)
        verify(narrow.width < wide.width, "sized to the kept frame's width")
        verify(narrow.x > wide.x, "from the kept frame's left edge")
        Fixture.studio.exportChoices.sizeIndex = 0
        compare(logo.logoRect, wide)
    }

    function test_customSizeOutOfBoundsIsSaid() {
        const view = Fixture.createView({ items: [{ title: "Dawn" }] })
        const problem = control(view, "exportProblem")
        verify(!problem.visible)
        verify(!control(view, "customSizeRow").visible)
        Fixture.studio.exportChoices.sizeIndex = Fixture.studio.exportChoices.customIndex
        verify(control(view, "customSizeRow").visible)
        Fixture.studio.exportChoices.customWidth = 7690
        verify(problem.visible)
        compare(problem.text, "A custom size needs an even width from 64 to 7680 and an even height from 64 to 4320 pixels.")
        // No frame is drawn for a size that cannot be exported, and the export says why.
        verify(!control(view, "exportFrameOverlay").visible)
        Fixture.studio.exports.shade = 0
        compare(Fixture.studio.exports.begin(), "")
        compare(Fixture.studio.error, problem.text)
        Fixture.studio.clearError()
        Fixture.studio.exportChoices.customWidth = 5760
        verify(!problem.visible)
        verify(control(view, "exportFrameOverlay").visible)
        Fixture.studio.exportChoices.sizeIndex = 0
    }

    function test_repeatAndCodecAreForVideos() {
        const view = Fixture.createView({ items: [{ title: "Still" }] })
        verify(!control(view, "repeatSwitch").visible)
        verify(!control(view, "codecPicker").visible)
        const moving = Fixture.createView({ items: [{ title: "Loop", moving: true }] })
        verify(control(moving, "repeatSwitch").visible)
        verify(control(moving, "codecPicker").visible)
        verify(!control(moving, "repeatSeconds").enabled)
        Fixture.studio.exportChoices.repeating = true
        verify(control(moving, "repeatSwitch").checked)
        verify(control(moving, "repeatSeconds").enabled)
        Fixture.studio.exportChoices.repeating = false
    }

    // For people to look at (screenshots/export-shape.png): an LED wall's frame over a video.
    function test_screenshot() {
        const view = Fixture.createView({ items: [{ title: "Dawn" }], logo: true,
                                          settings: { logoMode: "Clean overlay" } })
        tryVerify(() => findChild(view, "previewImage").status === Image.Ready)
        Fixture.studio.exportChoices.sizeIndex = Fixture.studio.exportChoices.customIndex
        Fixture.studio.exportChoices.customWidth = 5760
        Fixture.studio.exportChoices.customHeight = 1080
        waitForRendering(view)
        verify(Fixture.saveScreenshot(view, "export-shape.png") !== "")
        Fixture.studio.exportChoices.sizeIndex = 0
    }
}
