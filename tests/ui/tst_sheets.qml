import QtQuick
import QtTest
import Velumen
import VelumenTest

// The API keys sheet and the logo sheet.
TestCase {
    id: testCase

    name: "Sheets"
    when: windowShown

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
        tryVerify(() => !Fixture.studio.keys.hasKey)
        compare(Fixture.studio.error, "")
        verify(!control(view, "removeOpenAIButton").visible)
        compare(control(view, "savedText").text, "Google key saved.")
        compare(control(view, "openAIKeyField").text, "half typed")
        verify(Fixture.studio.keys.hasVideoKey)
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
        findChild(sheet, "openAIKeyField").text = "half typed"
        mouseClick(findChild(sheet, "doneButton"))
        tryVerify(() => !view.keysSheet.visible)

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
