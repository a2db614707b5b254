import QtQuick
import QtTest
import VelumenTest

// The window from the keyboard alone: Tab, the focus ring, and sheets that keep the keyboard.
TestCase {
    id: testCase

    name: "Keyboard"
    when: windowShown

    function control(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function describe(item) {
        return item ? (item.objectName || item.text || item.Accessible.name || String(item)) : "nothing"
    }

    // What Tab must reach: every shown, enabled control that takes the keyboard.
    function tabStops(item, found) {
        if (!item.visible || !item.enabled)
            return found
        if (item.activeFocusOnTab)
            found.push(item)
        for (let i = 0; i < item.children.length; ++i)
            tabStops(item.children[i], found)
        return found
    }

    function inside(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }

    // Presses Tab (or Shift+Tab) until the focus comes back to where the walk began; returns
    // the controls on the way, checking the focus ring around each.
    function walk(view, backwards) {
        const ring = control(view, "focusRing")
        const visited = []
        for (let step = 0; step < 200; ++step) {
            Fixture.keyClick(view, Qt.Key_Tab, backwards ? Qt.ShiftModifier : Qt.NoModifier)
            const item = Fixture.focusItem(view)
            verify(item, "Tab left no control with the keyboard")
            if (visited.length > 0 && item === visited[0])
                return visited
            verify(visited.indexOf(item) < 0, describe(item) + " came twice before the walk closed")
            visited.push(item)
            verify(ring.visible, "no focus ring on " + describe(item))
            // The ring follows a control that scrolls into view on the next frame.
            tryVerify(() => {
                const area = item.mapToItem(ring.parent, 0, 0, item.width, item.height)
                return ring.x < area.x && ring.y < area.y && ring.x + ring.width > area.x + area.width
                       && ring.y + ring.height > area.y + area.height
            }, 1000, "the ring is not around " + describe(item))
        }
        fail("Tab never came back to " + describe(visited[0]))
    }

    function test_tabReachesEveryControlInReadingOrder() {
        const view = Fixture.createView()
        const scene = control(view, "sceneEditor").text
        const lyrics = view.viewState.lyrics
        verify(view.viewState.showLyrics)

        const forward = walk(view, false)
        const stops = tabStops(view, [])
        for (const stop of stops)
            verify(forward.indexOf(stop) >= 0, "Tab never reached " + describe(stop))
        for (const item of forward)
            verify(stops.indexOf(item) >= 0, "Tab reached " + describe(item) + ", which is hidden or disabled")
        compare(control(view, "sceneEditor").text, scene)
        compare(view.viewState.lyrics, lyrics)

        // Top to bottom in the composer, then the right-hand column.
        const order = ["segment:Worship", "segment:Motion", "sceneEditor", "stylePicker", "connectButton",
                       "starter0", "apiSettingsButton", "logoButton", "importButton", "lyricsSwitch",
                       "shadeSlider", "lyricsEditor", "searchField"]
        const positions = order.map(name => {
            const named = control(view, name)
            const index = forward.findIndex(item => inside(item, named))
            verify(index >= 0, name + " was not reached")
            return index
        })
        for (let i = 1; i < positions.length; ++i)
            verify(positions[i - 1] < positions[i], order[i - 1] + " comes after " + order[i])

        // Shift+Tab, from the first control, walks the same way back.
        compare(walk(view, true).map(describe), forward.slice().reverse().map(describe))
    }

    function test_tabLeavesTheTextAreas_data() {
        return [
            { tag: "scene", name: "sceneEditor" },
            { tag: "lyrics", name: "lyricsEditor" },
        ]
    }

    function test_tabLeavesTheTextAreas(data) {
        const view = Fixture.createView()
        const editor = tabStops(control(view, data.name), [])[0]
        editor.forceActiveFocus()
        const text = editor.text
        Fixture.keyClick(view, Qt.Key_Tab)
        verify(Fixture.focusItem(view) !== editor)
        editor.forceActiveFocus()
        Fixture.keyClick(view, Qt.Key_Tab, Qt.ShiftModifier)
        verify(Fixture.focusItem(view) !== editor)
        compare(editor.text, text)
        verify(editor.text.indexOf("\t") < 0)
    }

    function test_aClickShowsNoRing() {
        const view = Fixture.createView({ openAI: true })
        mouseClick(control(view, "segment:Motion"))
        verify(!control(view, "focusRing").visible)
        Fixture.keyClick(view, Qt.Key_Tab)
        verify(control(view, "focusRing").visible)
    }

    function test_sheetsKeepTheKeyboard_data() {
        return [
            { tag: "keys", opener: "apiSettingsButton", sheet: "keysSheet", first: "openAIKeyField" },
            { tag: "logo", opener: "logoButton", sheet: "logoSheet", first: "" },
        ]
    }

    function test_sheetsKeepTheKeyboard(data) {
        const view = Fixture.createView()
        const scene = control(view, "sceneEditor").text
        const opener = control(view, data.opener)
        opener.forceActiveFocus(Qt.TabFocusReason)
        Fixture.keyClick(view, Qt.Key_Space)
        const sheet = view[data.sheet]
        tryVerify(() => sheet.opened)
        const content = sheet.contentItem
        verify(inside(Fixture.focusItem(view), content), "the sheet opened without the keyboard")
        if (data.first !== "")
            compare(Fixture.focusItem(view).objectName, data.first)
        for (let step = 0; step < 40; ++step) {
            Fixture.keyClick(view, Qt.Key_Tab, step % 3 === 2 ? Qt.ShiftModifier : Qt.NoModifier)
            verify(inside(Fixture.focusItem(view), content), "Tab left the sheet for " + describe(Fixture.focusItem(view)))
        }
        compare(control(view, "sceneEditor").text, scene)
        Fixture.keyClick(view, Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        tryCompare(Fixture.focusItem(view), "objectName", opener.objectName)
    }
}
