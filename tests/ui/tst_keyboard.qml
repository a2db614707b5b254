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
        // The walk began where the first start put the keyboard; read it from the top.
        const top = forward.findIndex(item => inside(item, control(view, order[0])))
        const fromTop = forward.slice(top).concat(forward.slice(0, top))
        const positions = order.map(name => {
            const named = control(view, name)
            const index = fromTop.findIndex(item => inside(item, named))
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
        compare(control(view, "focusRing").target, opener)
    }

    // A button disabled while it has the keyboard (Generate, once pressed) hands it on, so
    // that the ring never vanishes.
    function test_disabledButtonHandsTheKeyboardOn() {
        const view = Fixture.createView()
        const button = control(view, "logoButton")
        button.forceActiveFocus(Qt.TabFocusReason)
        button.enabled = false
        tryVerify(() => Fixture.focusItem(view) !== null && Fixture.focusItem(view).activeFocusOnTab)
        verify(Fixture.focusItem(view) !== button)
        compare(control(view, "focusRing").target, Fixture.focusItem(view))
    }

    // The keyboard starts on the step the composer highlights, with the ring around it.
    function test_firstStartFocusesTheNextStep_data() {
        return [
            { tag: "no key", options: {}, next: "connectButton" },
            { tag: "a key", options: { openAI: true }, next: "generateButton" },
        ]
    }

    function test_firstStartFocusesTheNextStep(data) {
        const view = Fixture.createView(data.options)
        tryCompare(Fixture.focusItem(view), "objectName", data.next)
        const ring = control(view, "focusRing")
        verify(ring.visible)
        compare(ring.target.objectName, data.next)
    }

    // Return and Enter press the focused button as Space does.
    function test_returnPressesTheFocusedButton_data() {
        return [
            { tag: "Return on a link", opener: "apiSettingsButton", key: Qt.Key_Return, sheet: "keysSheet" },
            { tag: "Enter on a button", opener: "logoButton", key: Qt.Key_Enter, sheet: "logoSheet" },
            { tag: "Space on a button", opener: "logoButton", key: Qt.Key_Space, sheet: "logoSheet" },
            { tag: "Return on the highlighted step", opener: "connectButton", key: Qt.Key_Return, sheet: "keysSheet" },
        ]
    }

    function test_returnPressesTheFocusedButton(data) {
        const view = Fixture.createView()
        control(view, data.opener).forceActiveFocus(Qt.TabFocusReason)
        Fixture.keyClick(view, data.key)
        tryVerify(() => view[data.sheet].opened)
        // Return in the sheet goes on to what has the keyboard there, not to the window behind.
        verify(inside(Fixture.focusItem(view), view[data.sheet].contentItem))
    }

    // Return never confirms a deletion: on the question it chooses Cancel, even with the
    // keyboard on "Move to Trash"; only Space or a click there deletes. The status line then
    // offers to undo it, and Undo brings the background back.
    function test_returnNeverConfirmsADeletion() {
        const view = Fixture.createView({ items: [{ title: "Quiet field" }, { title: "Harbour lights" }] })
        const alert = view.deleteAlert
        const strip = control(view, "libraryStrip")
        const ask = () => {
            strip.forceActiveFocus(Qt.TabFocusReason)
            Fixture.keyClick(view, Qt.Key_Delete)
            tryVerify(() => alert.opened)
        }
        ask()
        compare(Fixture.focusItem(view).objectName, "rejectButton")
        Fixture.keyClick(view, Qt.Key_Return)
        tryVerify(() => !alert.visible)
        compare(Fixture.studio.itemCount, 2)

        ask()
        Fixture.keyClick(view, Qt.Key_Tab)
        compare(Fixture.focusItem(view).objectName, "acceptButton")
        verify(control(view, "focusRing").visible)
        Fixture.keyClick(view, Qt.Key_Return)
        tryVerify(() => !alert.visible)
        Fixture.keyClick(view, Qt.Key_Enter)
        compare(Fixture.studio.itemCount, 2)

        ask()
        Fixture.keyClick(view, Qt.Key_Tab)
        Fixture.keyClick(view, Qt.Key_Space)
        tryCompare(Fixture.studio, "itemCount", 1)
        const undo = control(view, "undoDeleteButton")
        tryVerify(() => undo.visible)
        mouseClick(undo)
        tryCompare(Fixture.studio, "itemCount", 2)
        compare(Fixture.studio.status, "Background brought back from the Trash")
        verify(!undo.visible)
    }

    // Home, End and Ctrl+A in the strip, with the ring on the selected tile.
    function test_stripKeys() {
        const titles = ["One", "Two", "Three", "Four"]
        const view = Fixture.createView({ items: titles.map(title => ({ title: title })) })
        const strip = control(view, "libraryStrip")
        const marks = view.library.marks
        strip.forceActiveFocus(Qt.TabFocusReason)
        Fixture.keyClick(view, Qt.Key_End)
        compare(Fixture.studio.selectedItem.title, "Four")
        compare(Fixture.focusItem(view).title, "Four")
        compare(control(view, "focusRing").target, Fixture.focusItem(view))
        Fixture.keyClick(view, Qt.Key_Home, Qt.ShiftModifier)
        compare(marks.visibleMarks.length, 4)
        Fixture.keyClick(view, Qt.Key_Home)
        compare(Fixture.studio.selectedItem.title, "One")
        compare(marks.visibleMarks.length, 1)
        Fixture.keyClick(view, Qt.Key_A, Qt.ControlModifier)
        compare(marks.visibleMarks.length, 4)
        compare(Fixture.studio.selectedItem.title, "One")
        // A search keeps Select all to what it shows.
        control(view, "searchField").text = "T"
        strip.forceActiveFocus(Qt.TabFocusReason)
        Fixture.keyClick(view, Qt.Key_Home)
        Fixture.keyClick(view, Qt.Key_A, Qt.ControlModifier)
        compare(marks.visibleMarks.length, 2)
    }

    // Each control of the window, its sheets and its questions, reached with Tab, has a ring
    // standing out at least 3 : 1 from the control and from what is around it, drawn above the
    // sheet it is in.
    function test_ringStandsOut_data() {
        return [
            { tag: "window", open: view => null },
            { tag: "keys sheet", open: view => { view.keysSheet.open(); return view.keysSheet } },
            { tag: "logo sheet", open: view => { view.logoSheet.open(); return view.logoSheet } },
            { tag: "delete question", open: view => { view.confirmDeletion(Fixture.studio.selection, "Quiet field"); return view.deleteAlert } },
            { tag: "rename question", open: view => { view.renameAlert.openFor(Fixture.studio.selection, "Quiet field"); return view.renameAlert } },
            { tag: "tile menu", key: Qt.Key_Down, open: view => {
                const menu = findChild(view, "entryMenu")
                menu.popup()
                return menu
            } },
        ]
    }

    function test_ringStandsOut(data) {
        const view = Fixture.createView({ openAI: true, logo: true, settings: { logoMode: "Clean overlay" },
                                          items: [{ title: "Quiet field" }] })
        const ring = control(view, "focusRing")
        const popup = data.open(view)
        if (popup)
            tryVerify(() => popup.opened)
        const measured = []
        for (let step = 0; step < 60; ++step) {
            Fixture.keyClick(view, data.key ?? Qt.Key_Tab)
            const item = Fixture.focusItem(view)
            if (measured.indexOf(item) >= 0)
                break
            measured.push(item)
            verify(ring.visible, "no ring on " + describe(item))
            tryVerify(() => {
                const area = item.mapToItem(ring.parent, 0, 0, item.width, item.height)
                return ring.x < area.x && ring.y < area.y
            }, 1000, "the ring is not around " + describe(item))
            const seen = Fixture.focusRingContrast(ring, item)
            verify(seen.control >= 3, describe(item) + ": " + seen.control.toFixed(2) + " : 1 against the control, " + seen.colours)
            verify(seen.surroundings >= 3, describe(item) + ": " + seen.surroundings.toFixed(2) + " : 1 against its surroundings, " + seen.colours)
        }
        verify(measured.length >= (popup ? 2 : 10), measured.length + " controls")
        if (!popup)
            verify(measured.some(item => item.objectName === "generateButton"), "Generate was not measured")
    }
}
