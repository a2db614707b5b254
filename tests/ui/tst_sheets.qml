import QtQuick
import QtTest
import Velumen
import VelumenTest

// The API keys sheet and the logo sheet.
TestCase {
    id: testCase

    name: "Sheets"
    when: windowShown

    Component {
        id: signalSpy

        SignalSpy {}
    }

    function control(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function test_saveButtonsNeedMoreThanWhiteSpace() {
        const view = Fixture.createView({}, "SettingsView")
        verify(!control(view, "saveOpenAIButton").enabled)
        verify(!control(view, "saveGoogleButton").enabled)
        view.key = " \n "
        verify(!control(view, "saveOpenAIButton").enabled)
        view.key = " sk-test "
        verify(control(view, "saveOpenAIButton").enabled)
        verify(!control(view, "saveGoogleButton").enabled)
        compare(control(view, "openAIKeyField").echoMode, TextInput.Password)
        compare(control(view, "googleKeyField").echoMode, TextInput.Password)
    }

    function test_removeButtonsFollowStoredKeys_data() {
        return [
            { tag: "none", openAI: false, google: false },
            { tag: "OpenAI", openAI: true, google: false },
            { tag: "Google", openAI: false, google: true },
        ]
    }

    function test_removeButtonsFollowStoredKeys(data) {
        const view = Fixture.createView({ openAI: data.openAI, google: data.google }, "SettingsView")
        compare(control(view, "removeOpenAIButton").visible, data.openAI)
        compare(control(view, "removeGoogleButton").visible, data.google)
        compare(control(view, "removeOpenAIButton").text, "Remove OpenAI key")
        compare(control(view, "removeGoogleButton").text, "Remove Google key")
    }

    function test_savingEmptiesTheFieldAndConfirms() {
        const view = Fixture.createView({}, "SettingsView")
        view.videoKey = "typed google key"
        view.key = "sk-test\n"
        compare(control(view, "openAIKeyField").text, "sk-test\n")
        verify(!control(view, "removeOpenAIButton").visible)
        mouseClick(control(view, "saveOpenAIButton"))
        tryCompare(control(view, "savedText"), "text", "OpenAI key saved.")
        compare(Fixture.studio.error, "")
        compare(control(view, "openAIKeyField").text, "")
        verify(Qt.colorEqual(control(view, "savedText").color, "#63e6e2"), "mint")
        verify(Fixture.studio.keys.hasKey)
        verify(control(view, "removeOpenAIButton").visible)
        // The other section is untouched.
        compare(control(view, "googleKeyField").text, "typed google key")
        verify(!Fixture.studio.keys.hasVideoKey)
        verify(!control(view, "removeGoogleButton").visible)

        mouseClick(control(view, "saveGoogleButton"))
        tryCompare(control(view, "savedText"), "text", "Google key saved.")
        compare(control(view, "googleKeyField").text, "")
        verify(control(view, "removeGoogleButton").visible)
    }

    function test_removingAKeyKeepsTheConfirmation() {
        const view = Fixture.createView({ openAI: true, google: true }, "SettingsView")
        view.videoKey = "AIza-new"
        mouseClick(control(view, "saveGoogleButton"))
        tryCompare(control(view, "savedText"), "text", "Google key saved.")
        view.key = "half typed"
        mouseClick(control(view, "removeOpenAIButton"))
        const alert = control(view, "removeOpenAIAlert")
        tryVerify(() => alert.opened)
        mouseClick(findChild(alert.footer, "acceptButton"))
        tryVerify(() => !Fixture.studio.keys.hasKey)
        compare(Fixture.studio.error, "")
        verify(!control(view, "removeOpenAIButton").visible)
        compare(control(view, "savedText").text, "Google key saved.")
        compare(control(view, "openAIKeyField").text, "half typed")
        verify(Fixture.studio.keys.hasVideoKey)
    }

    // OpenAI shows a key only once: removing one asks first, and Return or Escape keep it.
    function test_removingAKeyAsksFirst_data() {
        return [
            { tag: "OpenAI, Return", button: "removeOpenAIButton", alert: "removeOpenAIAlert", key: Qt.Key_Return,
              title: "Remove OpenAI key?" },
            { tag: "OpenAI, Escape", button: "removeOpenAIButton", alert: "removeOpenAIAlert", key: Qt.Key_Escape,
              title: "Remove OpenAI key?" },
            { tag: "Google, Return", button: "removeGoogleButton", alert: "removeGoogleAlert", key: Qt.Key_Return,
              title: "Remove Google key?" },
        ]
    }

    function test_removingAKeyAsksFirst(data) {
        const view = Fixture.createView({ openAI: true, google: true }, "SettingsView")
        const alert = control(view, data.alert)
        mouseClick(control(view, data.button))
        tryVerify(() => alert.opened)
        compare(alert.title, data.title)
        verify(alert.message.indexOf("keyring") >= 0, alert.message)
        verify(findChild(alert.footer, "rejectButton").highlighted, "Cancel is the default")
        Fixture.keyClick(view, data.key)
        tryVerify(() => !alert.visible)
        wait(50)
        verify(Fixture.studio.keys.hasKey && Fixture.studio.keys.hasVideoKey)
        verify(control(view, data.button).visible)
    }

    // Return in a key field saves that key and leaves the sheet open for the other one.
    function test_returnInAKeyFieldSavesIt_data() {
        return [
            { tag: "OpenAI", field: "openAIKeyField", saved: "OpenAI key saved.", video: false },
            { tag: "Google", field: "googleKeyField", saved: "Google key saved.", video: true },
        ]
    }

    function test_returnInAKeyFieldSavesIt(data) {
        const view = Fixture.createView({}, "SettingsView")
        const done = createTemporaryObject(signalSpy, testCase, { target: view, signalName: "done" })
        const field = control(view, data.field)
        field.forceActiveFocus()
        Fixture.keyClicks(view, "key-typed")
        Fixture.keyClick(view, Qt.Key_Return)
        tryCompare(control(view, "savedText"), "text", data.saved)
        compare(field.text, "")
        verify(data.video ? Fixture.studio.keys.hasVideoKey : Fixture.studio.keys.hasKey)
        verify(!(data.video ? Fixture.studio.keys.hasKey : Fixture.studio.keys.hasVideoKey))
        compare(done.count, 0)
        // Return in the emptied field finishes, as "Done" does.
        Fixture.keyClick(view, Qt.Key_Return)
        tryCompare(done, "count", 1)
    }

    // Leaving the sheet saves what was typed, by every way out; a key that fails to save
    // keeps the sheet open with it.
    function test_finishingSavesTypedKeys_data() {
        return [
            { tag: "Done", way: "done" },
            { tag: "Return", way: Qt.Key_Return, focus: "doneButton" },
            { tag: "Escape", way: Qt.Key_Escape },
            { tag: "Done, keyring down", way: "done", keyringDown: true },
            { tag: "Escape, keyring down", way: Qt.Key_Escape, keyringDown: true },
        ]
    }

    function test_finishingSavesTypedKeys(data) {
        const view = Fixture.createView({ keyringDown: data.keyringDown === true })
        mouseClick(control(view, "apiSettingsButton"))
        tryVerify(() => view.keysSheet.opened)
        const sheet = view.keysSheet.view
        sheet.key = "sk-typed"
        sheet.videoKey = "AIza-typed"
        control(sheet, data.focus ?? "googleKeyField").forceActiveFocus()
        if (data.way === "done")
            mouseClick(control(sheet, "doneButton"))
        else
            Fixture.keyClick(view, data.way)
        if (data.keyringDown) {
            tryCompare(Fixture.studio, "error", "Could not save the keyring key: the Secret Service is not running.")
            tryVerify(() => !sheet.savingOpenAI && !sheet.savingGoogle)
            verify(view.keysSheet.visible)
            compare(control(sheet, "openAIKeyField").text, "sk-typed")
            compare(control(sheet, "googleKeyField").text, "AIza-typed")
        } else {
            tryVerify(() => !view.keysSheet.visible)
            verify(Fixture.studio.keys.hasKey)
            verify(Fixture.studio.keys.hasVideoKey)
            compare(Fixture.studio.error, "")
        }
    }

    function test_failedSaveKeepsTheTypedKey() {
        const view = Fixture.createView({ keyringDown: true }, "SettingsView")
        view.key = "sk-test"
        mouseClick(control(view, "saveOpenAIButton"))
        tryCompare(Fixture.studio, "error", "Could not save the keyring key: the Secret Service is not running.")
        tryVerify(() => control(view, "saveOpenAIButton").enabled)
        compare(control(view, "openAIKeyField").text, "sk-test")
        compare(control(view, "savedText").text, "")
        verify(!Fixture.studio.keys.hasKey)
    }

    function test_keysSheetStartsEmptyEachTime() {
        const view = Fixture.createView()
        mouseClick(control(view, "apiSettingsButton"))
        tryVerify(() => view.keysSheet.opened)
        let sheet = view.keysSheet.view
        findChild(sheet, "openAIKeyField").text = "sk-half"
        mouseClick(findChild(sheet, "doneButton"))
        tryVerify(() => !view.keysSheet.visible)
        verify(Fixture.studio.keys.hasKey)

        mouseClick(control(view, "apiSettingsButton"))
        tryVerify(() => view.keysSheet.opened)
        sheet = view.keysSheet.view
        compare(findChild(sheet, "openAIKeyField").text, "")
        compare(findChild(sheet, "savedText").text, "")
    }

    function test_connectButtonOpensTheKeysSheet() {
        const view = Fixture.createView()
        mouseClick(control(view, "connectButton"))
        tryVerify(() => view.keysSheet.opened)
    }

    function test_logoSheetWithoutALogo() {
        const view = Fixture.createView({}, "LogoSettingsView")
        compare(control(view, "chooseLogoButton").text, "Choose logo…")
        verify(!control(view, "removeLogoButton").visible)
        verify(!control(view, "logoPreview").visible)
        verify(!control(view, "logoModePicker").enabled)
        compare(control(view, "logoModePicker").value, Logo.None)
        verify(!control(view, "logoPositionPicker").visible)
        verify(!control(view, "logoSizeSlider").visible)
        verify(!control(view, "logoInstructionEditor").visible)
    }

    function test_choosingALogoSwitchesToOverlay() {
        const view = Fixture.createView({}, "LogoSettingsView")
        const panel = findChild(view, "logoPanel")
        panel.selectedFile = Fixture.writeSample("emblem.png")
        mouseClick(control(view, "chooseLogoButton"))
        tryVerify(() => panel.visible)
        panel.accept()
        tryVerify(() => Fixture.studio.logo.hasLogo)
        compare(Fixture.studio.logo.mode, Logo.Overlay)
        compare(control(view, "chooseLogoButton").text, "Replace logo…")
        verify(control(view, "removeLogoButton").visible)
        verify(control(view, "logoPreview").visible)
        verify(control(view, "logoModePicker").enabled)
    }

    function test_logoSheetModes() {
        const view = Fixture.createView({ logo: true, settings: { logoMode: "Clean overlay", logoPosition: "Top left",
                                                                   logoFraction: 0.14 } }, "LogoSettingsView")
        compare(control(view, "chooseLogoButton").text, "Replace logo…")
        verify(control(view, "removeLogoButton").visible)
        verify(control(view, "logoPreview").visible)
        verify(control(view, "logoModePicker").enabled)
        verify(control(view, "logoPositionPicker").visible)
        compare(findChild(control(view, "logoPositionPicker"), "comboBox").currentText, "Top left")
        compare(control(view, "logoSizeText").text, "14%")
        const slider = control(view, "logoSizeSlider")
        compare(slider.from, 0.06)
        compare(slider.to, 0.3)
        mouseClick(slider, slider.width - 1, slider.height / 2)
        compare(Fixture.studio.logo.fraction, 0.3)
        compare(control(view, "logoSizeText").text, "30%")
        mouseClick(slider, 1, slider.height / 2)
        compare(Fixture.studio.logo.fraction, 0.06)
        compare(control(view, "logoSizeText").text, "6%")

        mouseClick(findChild(view, "segment:AI in scene"))
        compare(Fixture.studio.logo.mode, Logo.Scene)
        verify(!control(view, "logoPositionPicker").visible)
        verify(!control(view, "logoSizeSlider").visible)
        verify(control(view, "logoInstructionEditor").visible)

        mouseClick(findChild(view, "segment:Clean overlay"))
        verify(control(view, "logoPositionPicker").visible)
        compare(findChild(control(view, "logoPositionPicker"), "comboBox").currentText, "Top left")
        compare(control(view, "logoSizeText").text, "6%")
    }

    function test_logoRemoval() {
        const view = Fixture.createView({ logo: true, settings: { logoMode: "Clean overlay" } }, "LogoSettingsView")
        mouseClick(control(view, "removeLogoButton"))
        compare(Fixture.studio.logo.hasLogo, false)
        compare(Fixture.studio.logo.mode, Logo.None)
        verify(!control(view, "logoPositionPicker").visible)
        verify(!control(view, "removeLogoButton").visible)
        compare(control(view, "chooseLogoButton").text, "Choose logo…")
    }

    function test_logoSheetSavesWhenClosed_data() {
        return [ { tag: "Done" }, { tag: "Return" }, { tag: "Escape" } ]
    }

    function test_logoSheetSavesWhenClosed(data) {
        const view = Fixture.createView({ logo: true, settings: { logoMode: "Clean overlay" } })
        mouseClick(control(view, "logoButton"))
        tryVerify(() => view.logoSheet.opened)
        const sheet = view.logoSheet.view
        mouseClick(findChild(sheet, "segment:AI in scene"))
        compare(Fixture.setting("logoMode"), "Clean overlay")
        if (data.tag === "Done")
            mouseClick(findChild(sheet, "doneButton"))
        else
            Fixture.keyClick(sheet, data.tag === "Return" ? Qt.Key_Return : Qt.Key_Escape)
        tryVerify(() => !view.logoSheet.visible)
        compare(Fixture.setting("logoMode"), "scene")
    }
}
