import QtQuick
import QtTest
import Velumen
import VelumenTest

// The composer column, the preview controls and the status row.
TestCase {
    id: testCase

    name: "Composer"
    when: windowShown

    function control(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    // The first job's tile, once the strip has made it.
    function jobTile(view) {
        tryVerify(() => findChild(view, "jobTile"), 5000, "no jobTile")
        return findChild(view, "jobTile")
    }

    function pickerText(view, name) {
        return findChild(control(view, name), "comboBox").currentText
    }

    function pickerLabels(view, name) {
        const box = findChild(control(view, name), "comboBox")
        const labels = []
        for (let index = 0; index < box.count; ++index)
            labels.push(box.textAt(index))
        return labels
    }

    function test_defaults() {
        const view = Fixture.createView({ openAI: true })
        verify(view)
        compare(control(view, "tagline").text, "MADE FOR WORSHIP")
        compare(control(view, "pageTitle").text, "Room for the words.")
        compare(control(view, "pageSubtitle").text, "Quiet visuals. Clear lyrics. A focused congregation.")
        compare(control(view, "stylingPicker").value, true)
        compare(control(view, "formatPicker").value, false)
        compare(pickerText(view, "stylePicker"), "Cinematic nature")
        compare(pickerText(view, "qualityPicker"), "Standard")
        verify(!control(view, "durationPicker").visible)
        verify(!control(view, "resolutionPicker").visible)
        compare(control(view, "modelCaption").text, "GPT Image · 1536 × 864 · PNG")
        compare(control(view, "generateButton").text, "Generate still")
        verify(control(view, "generateButton").enabled)
        compare(control(view, "costNote").text, "One paid OpenAI image request.")
        verify(!control(view, "connectButton").visible)
        compare(control(view, "sceneEditor").text, "Soft golden light over distant mountains, with a deep blue sky")
        compare(control(view, "statusText").text, "Ready to create")
    }

    function test_nonWorshipStyling() {
        const view = Fixture.createView({ settings: { "composition.worship": false } })
        compare(control(view, "tagline").text, "CREATIVE BACKGROUNDS")
        compare(control(view, "pageTitle").text, "Set the scene.")
        compare(control(view, "pageSubtitle").text,
                "Create backgrounds for events, presentations and creative projects.")
        mouseClick(findChild(view, "segment:Worship"))
        compare(control(view, "tagline").text, "MADE FOR WORSHIP")
        compare(String(Fixture.setting("composition.worship")), "true")
    }

    function test_generateButton_data() {
        const sceneLogo = { logoMode: "AI in scene" }
        return [
            { tag: "still with the OpenAI key", options: { openAI: true }, moving: false, enabled: true, connect: "" },
            { tag: "still without keys", options: {}, moving: false, enabled: false, connect: "Connect OpenAI" },
            { tag: "still with only the Google key", options: { google: true }, moving: false, enabled: false,
              connect: "Connect OpenAI" },
            { tag: "motion with the Google key", options: { google: true }, moving: true, enabled: true, connect: "" },
            { tag: "motion with only the OpenAI key", options: { openAI: true }, moving: true, enabled: false,
              connect: "Connect Google video" },
            // A job at Google holds nothing: another may start.
            { tag: "motion while a job is pending", options: { google: true, pending: "submitted" }, moving: true,
              enabled: true, connect: "" },
            { tag: "still while a job is pending", options: { openAI: true, pending: "submitted" }, moving: false,
              enabled: true, connect: "" },
            { tag: "scene logo, motion, no OpenAI key", options: { google: true, logo: true, settings: sceneLogo },
              moving: true, enabled: false, connect: "" },
            { tag: "scene logo, still, no OpenAI key", options: { logo: true, settings: sceneLogo }, moving: false,
              enabled: false, connect: "Connect OpenAI" },
            { tag: "scene logo, motion, both keys", options: { openAI: true, google: true, logo: true,
                                                              settings: sceneLogo }, moving: true, enabled: true,
              connect: "" },
            { tag: "scene mode without a logo", options: { google: true, settings: sceneLogo }, moving: true,
              enabled: true, connect: "" },
            { tag: "overlay logo, motion, no OpenAI key", options: { google: true, logo: true,
                                                                    settings: { logoMode: "Clean overlay" } },
              moving: true, enabled: true, connect: "" },
            { tag: "blank scene", options: { openAI: true, settings: { "composition.scene": " \n\t \n" } },
              moving: false, enabled: false, connect: "" },
            { tag: "scene with white space around it", options: { openAI: true,
                                                                 settings: { "composition.scene": "  Dawn \n" } },
              moving: false, enabled: true, connect: "" },
        ]
    }

    function test_generateButton(data) {
        const options = Object.assign({}, data.options)
        options.settings = Object.assign({ "composition.moving": data.moving }, data.options.settings || {})
        const view = Fixture.createView(options)
        const generate = control(view, "generateButton")
        compare(generate.text, data.moving ? "Generate motion" : "Generate still")
        compare(generate.enabled, data.enabled)
        const connect = control(view, "connectButton")
        compare(connect.visible, data.connect !== "")
        if (data.connect !== "")
            compare(connect.text, data.connect)
        // Only an enabled Generate wears the accent; a disabled one is grey like other disabled buttons.
        compare(String(generate.background.color) === "#63e6e2", data.enabled)
        compare(generate.background.opacity, 1)
    }

    // An arrow key moves the shade by a hundredth, fine enough to meet a readability target.
    function test_shadeSliderStepsByAHundredth() {
        const view = Fixture.createView({})
        const slider = control(view, "shadeSlider")
        const before = view.composer.shade
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        fuzzyCompare(view.composer.shade, before + 0.01, 1e-9)
    }

    function test_costNote_data() {
        return [
            { tag: "still", moving: false, logo: false, mode: "Off", note: "One paid OpenAI image request." },
            { tag: "motion", moving: true, logo: false, mode: "Off",
              note: "One paid Google video request. Animate still uploads the selected image to Google. API billing is separate from OpenAI." },
            { tag: "scene logo", moving: true, logo: true, mode: "AI in scene",
              note: "AI logo mode uploads your logo to OpenAI. Motion uses one OpenAI image request plus one Google video request; the scene image is also saved." },
            { tag: "scene mode, no logo", moving: false, logo: false, mode: "AI in scene",
              note: "One paid OpenAI image request." },
        ]
    }

    function test_costNote(data) {
        const view = Fixture.createView({ logo: data.logo,
                                          settings: { "composition.moving": data.moving, logoMode: data.mode } })
        compare(control(view, "costNote").text, data.note)
    }

    // The estimate is of exactly what the press sends and follows each choice at once. No page
    // gives a price for the models sent first, so the table says "price unknown" for them.
    function test_priceEstimate() {
        const view = Fixture.createView({ openAI: true, logo: true })
        const estimate = control(view, "priceEstimate")
        compare(estimate.text, "price unknown · gpt-image-2.5-sunburst · medium")
        view.composer.quality = "high"
        compare(estimate.text, "price unknown · gpt-image-2.5-sunburst · high")
        mouseClick(findChild(view, "segment:Motion"))
        compare(estimate.text, "price unknown · 8 s 720p video")
        view.composer.seconds = "4"
        view.composer.resolution = "1080p"
        compare(estimate.text, "price unknown · 4 s 1080p video")
        Fixture.studio.logo.mode = Logo.Scene
        compare(estimate.text, "price unknown · high still + 4 s 1080p video")
        Fixture.studio.logo.mode = Logo.Overlay
        compare(estimate.text, "price unknown · 4 s 1080p video")
    }

    // The still size and 4K video: offered as the models asked first make them, remembered,
    // and followed by the caption and the estimate.
    function test_fourKChoices() {
        const view = Fixture.createView({ openAI: true })
        const sizes = control(view, "stillSizePicker")
        verify(sizes.visible)
        compare(sizes.label, "Still size")
        compare(pickerLabels(view, "stillSizePicker"), ["Standard 1536 × 864", "4K 3840 × 2160"])
        compare(pickerText(view, "stillSizePicker"), "Standard 1536 × 864")
        sizes.activated("4k")
        compare(String(Fixture.setting("composition.stillSize")), "4k")
        compare(pickerText(view, "stillSizePicker"), "4K 3840 × 2160")
        compare(control(view, "modelCaption").text, "GPT Image · 3840 × 2160 · PNG")
        compare(control(view, "priceEstimate").text, "price unknown · gpt-image-2.5-sunburst · medium · 3840 × 2160")

        mouseClick(findChild(view, "segment:Motion"))
        verify(!sizes.visible)
        const resolutions = control(view, "resolutionPicker")
        compare(pickerLabels(view, "resolutionPicker"), ["720p", "1080p · upscaled", "4K"])
        resolutions.activated("4k")
        compare(String(Fixture.setting("composition.resolution")), "4k")
        compare(pickerText(view, "resolutionPicker"), "4K")
        compare(control(view, "priceEstimate").text, "price unknown · 8 s 4K video")
    }

    function test_switchingToMotion() {
        const view = Fixture.createView({ openAI: true })
        mouseClick(findChild(view, "segment:Motion"))
        compare(view.composer.moving, true)
        compare(String(Fixture.setting("composition.moving")), "true")
        verify(!control(view, "qualityPicker").visible)
        verify(control(view, "durationPicker").visible)
        verify(control(view, "resolutionPicker").visible)
        compare(pickerText(view, "durationPicker"), "8 seconds")
        compare(pickerText(view, "resolutionPicker"), "720p")
        compare(control(view, "modelCaption").text, "Google Gemini Omni Flash · natural scene motion")
        compare(control(view, "generateButton").text, "Generate motion")
        verify(!control(view, "generateButton").enabled)
        verify(control(view, "connectButton").visible)
        compare(control(view, "connectButton").text, "Connect Google video")
    }

    function test_unknownStoredStyleSelectsNothing() {
        const view = Fixture.createView({ settings: { "composition.style": "Neon", "composition.seconds": "5" } })
        compare(findChild(control(view, "stylePicker"), "comboBox").currentIndex, -1)
        compare(view.composer.style, "Neon")
    }

    function test_animateButton_data() {
        const still = { title: "Still" }
        const moving = { title: "Moving", moving: true }
        return [
            { tag: "still selected", options: { google: true, items: [still, moving] }, visible: true, enabled: true },
            { tag: "moving selected", options: { google: true, items: [moving, still] }, visible: false },
            { tag: "nothing selected", options: { google: true }, visible: false },
            { tag: "no Google key", options: { openAI: true, items: [still] }, visible: true, enabled: false },
            { tag: "job pending", options: { google: true, pending: "submitted", items: [still] }, visible: true,
              enabled: true },
        ]
    }

    function test_animateButton(data) {
        const options = Object.assign({ settings: { "composition.moving": true } }, data.options)
        const view = Fixture.createView(options)
        const animate = control(view, "animateButton")
        compare(animate.visible, data.visible)
        if (data.visible) {
            compare(animate.text, "Animate library image (ignores scene box)")
            compare(animate.enabled, data.enabled)
        }
    }

    function test_animateButtonHiddenForStills() {
        const view = Fixture.createView({ google: true, items: [{ title: "Still" }] })
        verify(!control(view, "animateButton").visible)
    }

    // Local work under way shows, and holds nothing else: it queues what must wait for it.
    function test_busyHoldsNothing() {
        const view = Fixture.createView({ openAI: true, google: true, items: [{ title: "One" }, { title: "Two" }] })
        Fixture.startBusy()
        tryCompare(Fixture.studio, "busy", true)
        verify(control(view, "busyIndicator").visible)
        for (const name of ["generateButton", "importButton", "exportButton", "logoButton", "deleteButton"])
            verify(control(view, name).enabled, name)
        verify(control(view, "sceneEditor").enabled)
        verify(control(view, "starter0").enabled)
        verify(control(view, "apiSettingsButton").enabled)
        verify(control(view, "stylingPicker").enabled)
        Fixture.finishBusy()
        tryCompare(Fixture.studio, "busy", false)
        verify(control(view, "generateButton").enabled)
        verify(!control(view, "busyIndicator").visible)
        compare(control(view, "statusText").text, "Saved to your library")
    }

    function test_starterReplacesAndPersistsScene() {
        const view = Fixture.createView({ openAI: true })
        const starter = control(view, "starter1")
        compare(starter.text, "Warm amber light drifting through soft clouds")
        mouseClick(starter)
        compare(control(view, "sceneEditor").text, "Warm amber light drifting through soft clouds")
        compare(Fixture.setting("composition.scene"), "Warm amber light drifting through soft clouds")
        compare(control(view, "starter0").text, "Gentle waves beneath a violet dusk sky")
        compare(control(view, "starter2").text, "Deep teal aurora over a quiet mountain lake")
    }

    function test_shadeSliderStopsAtItsMaximum() {
        const view = Fixture.createView()
        const slider = control(view, "shadeSlider")
        compare(slider.from, 0)
        compare(slider.to, 0.8)
        compare(slider.value, 0.25)
        mouseClick(slider, slider.width - 1, slider.height / 2)
        compare(view.composer.shade, 0.8)
        compare(Number(Fixture.setting("composition.shade")), 0.8)
        compare(control(view, "shade").opacity, 0.8)
        mouseClick(slider, 1, slider.height / 2)
        compare(control(view, "shade").opacity, 0)
    }

    // The figure follows the slider at once, without measuring again; the button sets the
    // smallest shade that makes the lyrics readable.
    function test_legibilityFollowsTheShade() {
        const view = Fixture.createView({ items: [{ title: "Bright sky" }], settings: { "composition.shade": 0 } })
        const legibility = view.legibility
        tryVerify(() => legibility.measured, 5000)
        const text = control(view, "legibilityText")
        verify(text.visible)
        compare(text.text, legibility.text)
        verify(/^Lyrics may be hard to read · \d+\.\d : 1$/.test(text.text), text.text)
        const before = legibility.ratio

        const slider = control(view, "shadeSlider")
        mouseClick(slider, slider.width - 1, slider.height / 2)
        verify(!legibility.measuring)
        verify(legibility.ratio > before)
        compare(text.text, "Lyrics readable · " + legibility.ratio.toFixed(3).slice(0, -2) + " : 1")
        verify(!control(view, "legibilityButton").visible)

        mouseClick(slider, 1, slider.height / 2)
        compare(legibility.ratio, before)
        const button = control(view, "legibilityButton")
        verify(button.visible)
        compare(button.text, "Shade for readable lyrics")
        const suggested = legibility.suggestedShade
        verify(suggested > 0 && suggested < 0.8)
        mouseClick(button)
        compare(view.composer.shade, suggested)
        verify(legibility.readable)
        verify(text.text.startsWith("Lyrics readable · "))
    }

    function test_lyricsToggle() {
        const view = Fixture.createView()
        const lyrics = view.viewState.lyrics
        compare(lyrics, "Your light fills this place\nOur hearts are lifted in praise")
        verify(control(view, "lyricsEditor").visible)
        verify(control(view, "lyricsOverlay").visible)
        mouseClick(control(view, "lyricsSwitch"))
        verify(!control(view, "lyricsEditor").visible)
        verify(!control(view, "lyricsOverlay").visible)
        compare(view.viewState.lyrics, lyrics)
        mouseClick(control(view, "lyricsSwitch"))
        verify(control(view, "lyricsOverlay").visible)
        compare(control(view, "lyricsOverlay").text, lyrics)
    }

    function test_jobTile_data() {
        return [
            { tag: "no job", pending: "", buttons: null },
            { tag: "submitted job", pending: "submitted", buttons: ["Resume", "Forget…"] },
            { tag: "downloaded job", pending: "downloaded", buttons: ["Finish", "Original", "Forget…"] },
        ]
    }

    // Each job has a tile at the front of the strip, with what can be done with it.
    function test_jobTile(data) {
        const view = Fixture.createView({ google: true, pending: data.pending })
        if (data.buttons === null) {
            waitForRendering(view)
            verify(!findChild(view, "jobTile"))
            return
        }
        const tile = jobTile(view)
        const shown = []
        for (const name of ["stopWaitingButton", "resumeButton", "saveOriginalButton", "forgetButton"]) {
            const button = control(tile, name)
            if (button.visible)
                shown.push(button.text)
        }
        compare(shown, data.buttons)
        compare(control(tile, "jobTitle").text, "Waves")
        // The job's time appears only while it runs.
        verify(!control(tile, "jobElapsed").visible)
    }

    function test_progressBarFollowsAVideoExport() {
        const view = Fixture.createView({ items: [{ title: "River", moving: true, clip: true }] })
        const bar = control(view, "progressBar")
        verify(!bar.visible)
        const percent = control(view, "progressPercent")
        const seen = { visible: false, full: false, percents: [], said: [] }
        const watch = function() {
            if (bar.visible) {
                seen.visible = true
                seen.full = seen.full || (!bar.indeterminate && bar.position === 1)
                if (percent.visible)
                    seen.percents.push(percent.text)
                seen.said.push(Fixture.studio.status)
            }
        }
        Fixture.studio.progressChanged.connect(watch)
        Fixture.studio.exports.shade = 0.4
        const name = Fixture.studio.exports.begin()
        compare(name, "River.mp4")
        Fixture.studio.exports.finish(Fixture.writeSample("unused.png").toString().replace("unused.png", "River.mp4"))
        tryVerify(() => !Fixture.studio.busy, 20000)
        verify(/^Export saved · lyrics at \d+\.\d : 1$/.test(Fixture.studio.status), Fixture.studio.status)
        verify(seen.visible)
        verify(seen.full)
        verify(!bar.visible)
        // The status says what is written and the percentage how far.
        verify(seen.said.indexOf("Exporting “River.mp4”…") >= 0, seen.said)
        verify(seen.percents.length > 0)
        verify(seen.percents.every(text => /^\d{1,3} %$/.test(text)), seen.percents)
        verify(!percent.visible)
        Fixture.studio.progressChanged.disconnect(watch)
    }

    function test_forgetJobAsksFirst() {
        const view = Fixture.createView({ google: true, pending: "submitted" })
        mouseClick(control(jobTile(view), "forgetButton"))
        const alert = view.forgetAlert
        tryVerify(() => alert.opened)
        compare(alert.title, "Forget video job?")
        compare(alert.message, "This removes the saved job from the app. Any downloaded original goes to Trash. It does not cancel Google's processing or billing.")
        compare(findChild(alert.footer, "acceptButton").text, "Forget job")
        mouseClick(findChild(alert.footer, "rejectButton"))
        tryVerify(() => !alert.visible)
        compare(Fixture.studio.videoJobs.count, 1)
        mouseClick(control(jobTile(view), "forgetButton"))
        tryVerify(() => alert.opened)
        mouseClick(findChild(alert.footer, "acceptButton"))
        tryCompare(Fixture.studio.videoJobs, "count", 0)
        tryVerify(() => !findChild(view, "jobTile"))
    }

    function test_errorAlertShowsAndClearsTheError() {
        const view = Fixture.createView({ brokenLibrary: true })
        const alert = view.errorAlert
        tryVerify(() => alert.opened)
        verify(Fixture.studio.error !== "")
        compare(alert.title, "Velumen")
        compare(alert.message, Fixture.studio.error)
        mouseClick(findChild(alert.footer, "acceptButton"))
        tryVerify(() => !alert.visible)
        compare(Fixture.studio.error, "")
    }
}
