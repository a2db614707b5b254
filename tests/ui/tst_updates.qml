import QtQuick
import QtQuick.Controls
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

    function test_buttonCancelsTheDownload() {
        const view = Fixture.createView({ updateServer: true, stalledInstaller: true })
        const button = control(view, "updateButton")
        Fixture.updates.startPoll()
        tryVerify(() => button.visible, 10000)
        mouseClick(button)
        const alert = control(view, "updateAlert")
        tryVerify(() => alert.opened)
        // The footer's row is laid out by the first frame.
        waitForRendering(view)
        compare(alert.buttons.itemAt(0).text, "Download")
        mouseClick(alert.buttons.itemAt(0))
        tryVerify(() => Fixture.updates.downloading, 10000)
        compare(button.text, "Cancel download")
        verify(control(view, "updateProgress").visible)

        mouseClick(button)
        tryVerify(() => !Fixture.updates.downloading, 10000)
        compare(button.text, "Update 9.9.9")
        verify(button.visible)
        verify(!alert.visible)
    }

    // Every text item under `root`, popups and delegates included.
    function textItems(root) {
        const found = []
        const seen = new Set()
        function visit(object) {
            if (!object || seen.has(object))
                return
            seen.add(object)
            if (object.textFormat !== undefined && typeof object.text === "string")
                found.push(object)
            const children = object.children
            if (children)
                for (let i = 0; i < children.length; ++i)
                    visit(children[i])
            if (object instanceof Popup)
                visit(object.contentItem)
        }
        visit(root)
        return found
    }

    // A server's version may carry markup, even an image from elsewhere: it shows as typed.
    function test_markupFromTheServerShowsLiterally() {
        const version = "9.9 <b>bold</b><img src=\"https://example.com/x.png\">"
        const view = Fixture.createView({ updateServer: true, updateVersion: version })
        const button = control(view, "updateButton")
        Fixture.updates.startPoll()
        tryVerify(() => button.visible, 10000)
        compare(button.text, "Update " + version)
        mouseClick(button)
        const alert = control(view, "updateAlert")
        tryVerify(() => alert.opened)
        const message = control(view, "updateAlertMessage")
        compare(message.text, "Velumen " + version + " is available")
        compare(message.textFormat, Text.PlainText)

        const texts = textItems(view).concat(textItems(alert))
        verify(texts.length > 20, "only " + texts.length + " text items found")
        // The styles' own labels (button captions, placeholders) show only the program's texts.
        const styleCaption = text => String(text).startsWith("QQuickMnemonicLabel")
            || String(text).startsWith("QQuickPlaceholderText")
            || (text.parent && text.parent.checkable !== undefined && text.parent.text === text.text)
        const rich = texts.filter(text => text.textFormat !== Text.PlainText && !styleCaption(text))
        compare(rich.map(text => text.text + " (" + text + ")"), [])
        mouseClick(alert.buttons.itemAt(1))
        tryVerify(() => !alert.visible)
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
