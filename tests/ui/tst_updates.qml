import QtQuick
import QtTest
import VelumenTest

// The update button in the header and the update check's alerts.
TestCase {
    id: testCase

    name: "Updates"
    when: windowShown

    function control(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function test_buttonHiddenWithoutANewerVersion() {
        const view = Fixture.createView()
        verify(!control(view, "updateButton").visible)
    }

    function test_newerVersionIsOfferedAndCanWait() {
        const view = Fixture.createView({ updateServer: true })
        const button = control(view, "updateButton")
        Fixture.updates.startPoll()
        tryVerify(() => button.visible, 10000)
        compare(button.text, "Update 9.9.9")

        mouseClick(button)
        const alert = control(view, "updateAlert")
        tryVerify(() => alert.opened)
        compare(control(view, "updateAlertMessage").text, "Velumen 9.9.9 is available")
        compare(control(view, "updateAlertDetails").text, "You are running 1.0.0. Download it now?")
        compare(alert.buttons.count, 2)
        compare(alert.buttons.itemAt(0).text, "Download")
        compare(alert.buttons.itemAt(1).text, "Later")
        mouseClick(alert.buttons.itemAt(1))
        tryVerify(() => !alert.visible)
        verify(!Fixture.updates.downloading)
        verify(button.visible)
    }

    function test_manualCheckWithoutAServerExplains() {
        const view = Fixture.createView()
        Fixture.updates.startManualCheck()
        const alert = control(view, "updateAlert")
        tryVerify(() => alert.opened)
        compare(control(view, "updateAlertMessage").text, "Could not reach the update server.")
        verify(control(view, "updateAlertDetails").text.startsWith("Running 1.0.0.\n\nReason: "))
        compare(alert.buttons.count, 1)
        compare(alert.buttons.itemAt(0).text, "OK")
        // Escape dismisses it as the button would.
        Fixture.keyClick(alert.contentItem, Qt.Key_Escape)
        tryVerify(() => !alert.visible)
    }
}
