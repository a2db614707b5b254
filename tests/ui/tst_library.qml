import QtQuick
import QtTest
import VelumenTest

// The header buttons, the preview and the library browser.
TestCase {
    id: testCase

    name: "Library"
    when: windowShown

    readonly property var sample: [
        { title: "Golden mountains", prompt: "misty valley" },
        { title: "Crème Brûlée sky" },
        { title: "Violet waves", moving: true, looped: true },
        { title: "Aurora lake", moving: true },
        { title: "Broken still", picture: false },
    ]

    function control(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    // The strip's entries by title, once the view has laid them out.
    function entries(view) {
        const strip = control(view, "libraryStrip")
        strip.forceLayout()
        const result = {}
        const cells = strip.contentItem.children
        for (let i = 0; i < cells.length; ++i) {
            const title = findChild(cells[i], "entryTitle")
            if (title)
                result[title.text] = cells[i]
        }
        return result
    }

    function test_emptyLibrary() {
        const view = Fixture.createView()
        compare(control(view, "emptyText").text, "Generated and imported backgrounds will appear here.")
        verify(control(view, "emptyText").visible)
        compare(control(view, "countText").text, "0 saved")
        compare(control(view, "previewBadge").text, "COMPOSITION PREVIEW · NO GENERATED MEDIA YET")
        verify(!control(view, "exportButton").enabled)
        verify(!control(view, "deleteButton").enabled)
        verify(!control(view, "makeLoopButton").visible)
        verify(control(view, "logoButton").enabled)
        verify(control(view, "importButton").enabled)
        verify(!control(view, "showInFiles").enabled)
        verify(!control(view, "previewImage").visible)
    }

    function test_importGoesThroughThePanel() {
        const view = Fixture.createView()
        const panel = findChild(view, "importPanel")
        // Every spelling of the extensions, starting where pictures are kept.
        compare(panel.nameFilters[0], "Pictures and movies (*.[pP][nN][gG] *.[jJ][pP][gG] *.[jJ][pP][eE][gG] *.[mM][pP]4 *.[mM][oO][vV])")
        verify(panel.currentFolder.toString().endsWith("/Pictures") || panel.currentFolder.toString().endsWith("/home"),
               panel.currentFolder)
        mouseClick(control(view, "importButton"))
        tryVerify(() => panel.visible)
        panel.reject()
        tryVerify(() => !panel.visible)
        compare(Fixture.studio.itemCount, 0)

        panel.selectedFile = Fixture.writeSample("Harbour lights.png")
        mouseClick(control(view, "importButton"))
        tryVerify(() => panel.visible)
        panel.accept()
        tryCompare(Fixture.studio, "itemCount", 1)
        tryCompare(Fixture.studio, "busy", false)
        compare(Fixture.studio.selectedItem.title, "Harbour lights")
        tryVerify(() => "Harbour lights" in entries(view))
    }

    // Several files from the file manager at once: each is imported, in the order dropped.
    function test_droppedFilesAreImported() {
        const view = Fixture.createView({ items: sample })
        verify(Fixture.dropFiles(view, [Fixture.writeSample("Harbour lights.png"), Fixture.writeSample("Quiet field.png")]))
        tryCompare(Fixture.studio, "itemCount", 7)
        tryCompare(Fixture.studio, "busy", false)
        compare(Fixture.studio.status, "Saved to your library")
        compare(Fixture.studio.error, "")
        compare(Fixture.studio.selectedItem.title, "Quiet field")
        tryVerify(() => "Harbour lights" in entries(view) && "Quiet field" in entries(view))

        // While other local work runs, a drop is taken, said to be queued, and imported after it.
        Fixture.startBusy()
        tryCompare(Fixture.studio, "busy", true)
        verify(Fixture.dropFiles(view, [Fixture.writeSample("Late.png")]))
        tryCompare(Fixture.studio, "status", "Queued until the work under way on your computer ends…")
        wait(50)
        compare(Fixture.studio.itemCount, 7)
        Fixture.finishBusy()
        tryCompare(Fixture.studio, "itemCount", 8)
        tryCompare(Fixture.studio, "busy", false)
        compare(Fixture.studio.selectedItem.title, "Late")
    }

    // Dragged out, a tile offers every marked tile's file under its title, copied, never moved;
    // a tile outside the marks offers its own.
    function test_tileDraggedOutOffersItsFile() {
        const view = Fixture.createView({ items: sample })
        const cells = entries(view)
        mouseClick(cells["Golden mountains"])
        mouseClick(cells["Violet waves"], 10, 10, Qt.LeftButton, Qt.ControlModifier)
        const tile = cells["Violet waves"].children[0]
        compare(tile.Drag.supportedActions, Qt.CopyAction)
        // A list from the view's own engine arrives here without its length.
        const listed = uris => {
            const found = []
            for (let i = 0; uris[i] !== undefined; ++i)
                found.push(String(uris[i]))
            return found
        }
        const names = uris => listed(uris).map(uri => decodeURIComponent(uri.split("/").pop()))
        const offered = listed(view.library.dragUrisOf(tile.itemId))
        compare(names(offered), ["Golden mountains.png", "Violet waves.mp4"])
        for (const uri of offered)
            verify(uri.startsWith("file://") && uri.indexOf(Fixture.libraryRoot()) < 0, uri)
        const lone = cells["Aurora lake"].children[0]
        compare(names(view.library.dragUrisOf(lone.itemId)), ["Aurora lake.mp4"])

        // A drag from the tile, started and ended, hands over both.
        Fixture.dragAway(tile)
        compare(tile.Drag.mimeData["text/uri-list"].split("\r\n").length, 2)
    }

    function test_exportOffersTheSuggestedName_data() {
        return [
            { tag: "still", title: "Golden mountains", filter: "PNG image (*.[pP][nN][gG])" },
            { tag: "moving", title: "Aurora lake", filter: "MPEG-4 movie (*.[mM][pP]4)" },
        ]
    }

    function test_exportOffersTheSuggestedName(data) {
        const view = Fixture.createView({ items: sample })
        mouseClick(entries(view)[data.title])
        const panel = findChild(view, "exportPanel")
        mouseClick(control(view, "exportButton"))
        tryVerify(() => panel.visible)
        compare(panel.nameFilters, [data.filter])
        compare(panel.acceptLabel, "Save")
        verify(panel.selectedFile.toString().indexOf(encodeURIComponent(data.title)) >= 0
               || panel.selectedFile.toString().indexOf(data.title) >= 0, panel.selectedFile)
        panel.reject()
        tryVerify(() => !panel.visible)
        compare(Fixture.studio.busy, false)
    }

    // "Export saved" comes with Show in Files, until other work is reported.
    function test_savedExportOffersShowInFiles() {
        const view = Fixture.createView({ items: sample })
        const show = control(view, "showExportButton")
        verify(!show.visible)
        const panel = findChild(view, "exportPanel")
        mouseClick(control(view, "exportButton"))
        tryVerify(() => panel.visible)
        panel.selectedFile = "file://" + Fixture.libraryRoot() + "/Golden mountains.png"
        panel.accept()
        tryVerify(() => Fixture.studio.status.startsWith("Export saved"))
        tryCompare(Fixture.studio, "busy", false)
        verify(show.visible)
        compare(show.text, "Show in Files")
        verify(!control(view, "cancelExportButton").visible)
        Fixture.startBusy()
        Fixture.finishBusy()
        tryCompare(Fixture.studio, "status", "Saved to your library")
        verify(!show.visible)
    }

    // F2 or the tile's menu renames a background; its file stays, and search finds the new name.
    function test_renameAndSearch() {
        const view = Fixture.createView({ items: sample })
        mouseClick(entries(view)["Golden mountains"])
        const file = Fixture.studio.selectedItem.file
        const alert = view.renameAlert
        keyClick(Qt.Key_F2)
        tryVerify(() => alert.opened)
        const field = control(view, "renameField")
        compare(field.text, "Golden mountains")
        tryVerify(() => field.activeFocus)
        field.text = "Northern lights over the hills"
        keyClick(Qt.Key_Return)
        tryVerify(() => !alert.visible)
        compare(Fixture.studio.selectedItem.title, "Northern lights over the hills")
        compare(Fixture.studio.selectedItem.file, file)
        view.viewState.librarySearch = "northern"
        tryCompare(control(view, "countText"), "text", "1 match")

        // From the menu; a blank title is refused with a sentence.
        view.viewState.librarySearch = ""
        tryVerify(() => "Crème Brûlée sky" in entries(view))
        mouseClick(entries(view)["Crème Brûlée sky"], 10, 10, Qt.RightButton)
        tryVerify(() => control(view, "entryMenu").opened)
        mouseClick(control(view, "renameItem"))
        tryVerify(() => alert.opened)
        field.text = "   "
        mouseClick(findChild(alert.footer, "acceptButton"))
        tryCompare(Fixture.studio, "error", "A background needs a title.")
        Fixture.studio.clearError()
    }

    // Files held over the window mark it; leaving takes the mark away.
    function test_dragOverTheWindowShows() {
        const view = Fixture.createView({ items: sample })
        const highlight = control(view, "dropHighlight")
        verify(!highlight.visible)
        verify(Fixture.holdDrag(view, [Fixture.writeSample("Held.png")]))
        tryVerify(() => highlight.visible)
        Fixture.leaveDrag(view)
        tryVerify(() => !highlight.visible)
        compare(Fixture.studio.itemCount, 5)
    }

    // A search that hides the selected item leaves nothing to export, loop or animate.
    function test_hiddenSelectionIsNeverActedOn() {
        const view = Fixture.createView({ google: true, items: sample, settings: { "composition.moving": true } })
        mouseClick(entries(view)["Aurora lake"])
        verify(control(view, "exportButton").enabled)
        verify(control(view, "makeLoopButton").visible)
        view.viewState.librarySearch = "golden"
        tryVerify(() => !control(view, "exportButton").enabled)
        verify(!control(view, "makeLoopButton").visible)
        compare(Fixture.studio.selectedItem.title, "Aurora lake")
        view.viewState.librarySearch = ""
        tryVerify(() => control(view, "exportButton").enabled)

        // Nor is it previewed.
        mouseClick(entries(view)["Golden mountains"])
        tryVerify(() => control(view, "previewImage").visible)
        view.viewState.librarySearch = "crème"
        tryVerify(() => !control(view, "previewImage").visible)
        view.viewState.librarySearch = ""
        tryVerify(() => control(view, "previewImage").visible)
    }

    function test_search_data() {
        return [
            { tag: "no search", search: "", count: "5 saved", titles: 5 },
            { tag: "only spaces", search: "   ", count: "5 saved", titles: 5 },
            { tag: "lower case without accents", search: "creme brulee", count: "1 match", titles: 1 },
            { tag: "one match keeps the word", search: "GOLDEN", count: "1 match", titles: 1 },
            { tag: "several", search: "o", count: "4 matches", titles: 4 },
            { tag: "prompt text is not searched", search: "misty", count: "0 matches", titles: 0,
              empty: "No backgrounds match your search." },
        ]
    }

    function test_search(data) {
        const view = Fixture.createView({ items: sample })
        control(view, "searchField").text = data.search
        compare(view.viewState.librarySearch, data.search)
        compare(control(view, "countText").text, data.count)
        tryVerify(() => Object.keys(entries(view)).length === data.titles)
        compare(control(view, "emptyText").visible, data.titles === 0)
        if (data.empty)
            compare(control(view, "emptyText").text, data.empty)
    }

    function test_entriesShowKindAndThumbnail() {
        const view = Fixture.createView({ items: sample })
        const cells = entries(view)
        const kinds = {}
        for (const title in cells)
            kinds[title] = findChild(cells[title], "kindBadge").text
        compare(kinds, { "Golden mountains": "STILL", "Crème Brûlée sky": "STILL", "Violet waves": "LOOP",
                         "Aurora lake": "MOTION", "Broken still": "STILL" })

        tryVerify(() => findChild(cells["Golden mountains"], "thumbnail").ready)
        verify(!findChild(cells["Golden mountains"], "filmSymbol").visible)
        verify(findChild(cells["Violet waves"], "filmSymbol").visible)
        verify(findChild(cells["Aurora lake"], "filmSymbol").visible)
        verify(findChild(cells["Broken still"], "filmSymbol").visible)
    }

    function test_selectingAnEntry() {
        const view = Fixture.createView({ items: sample })
        compare(control(view, "previewBadge").text, "LYRIC PREVIEW")
        tryVerify(() => control(view, "previewImage").status === Image.Ready)
        verify(control(view, "exportButton").enabled)
        verify(control(view, "showInFiles").enabled)
        verify(!control(view, "makeLoopButton").visible)

        const cells = entries(view)
        mouseClick(cells["Aurora lake"])
        compare(Fixture.studio.selectedItem.title, "Aurora lake")
        verify(!control(view, "previewImage").visible)
        // A moving item plays in the video view.
        verify(Fixture.studio.player !== null)
        verify(control(view, "nativeVideoView").visible)
        verify(control(view, "makeLoopButton").visible)
        compare(control(view, "makeLoopButton").text, "Make loop")

        mouseClick(cells["Violet waves"])
        compare(Fixture.studio.selectedItem.title, "Violet waves")
        verify(!control(view, "makeLoopButton").visible)
    }

    function test_previewLaysTheLogoOver_data() {
        return [
            { tag: "overlay", mode: "Clean overlay", drawn: true },
            { tag: "painted into the scene", mode: "AI in scene", drawn: false },
            { tag: "off", mode: "Off", drawn: false },
        ]
    }

    // The fixture's logo is square with a white cross at its centre; bottom right with the
    // default size puts that centre 10.5 % of the width in from the right and bottom edges.
    function test_previewLaysTheLogoOver(data) {
        const view = Fixture.createView({ items: [{ title: "Still" }], logo: true,
                                          settings: { logoMode: data.mode, logoPosition: "Bottom right" } })
        view.viewState.showLyrics = false
        const frame = control(view, "previewFrame")
        tryVerify(() => control(view, "previewImage").status === Image.Ready)
        waitForRendering(frame)
        // The view fills its window, so its grab is the window's.
        const point = frame.mapToItem(view, frame.width * 0.895, frame.height - frame.width * 0.105)
        const centre = grabImage(view).pixel(Math.round(point.x), Math.round(point.y))
        compare(centre.r > 0.9 && centre.g > 0.9 && centre.b > 0.9, data.drawn)
    }

    // Local work under way (a blend, say) holds no other action; what must wait for it queues.
    function test_busyHoldsNoLibraryAction() {
        const view = Fixture.createView({ items: sample })
        const aurora = entries(view)["Aurora lake"]
        mouseClick(aurora)
        Fixture.startBusy()
        tryCompare(Fixture.studio, "busy", true)
        for (const name of ["logoButton", "importButton", "exportButton", "makeLoopButton", "deleteButton"])
            verify(control(view, name).enabled, name)
        verify(control(view, "deleteFromLibrary").enabled)
        mouseClick(entries(view)["Crème Brûlée sky"])
        compare(Fixture.studio.selectedItem.title, "Crème Brûlée sky")
        Fixture.finishBusy()
        tryCompare(Fixture.studio, "busy", false)
    }

    function test_deleteButtonAsksAboutTheSelectedItem() {
        const view = Fixture.createView({ items: sample })
        mouseClick(control(view, "deleteButton"))
        const alert = view.deleteAlert
        tryVerify(() => alert.opened)
        compare(alert.title, "Delete background?")
        compare(alert.message, "Remove \"Golden mountains\" from your library? Its file will be moved to the Trash. Exported copies are kept.")
        compare(findChild(alert.footer, "acceptButton").text, "Move to Trash")
        compare(findChild(alert.footer, "rejectButton").text, "Cancel")
        mouseClick(findChild(alert.footer, "rejectButton"))
        tryVerify(() => !alert.visible)
        compare(view.viewState.deletion, null)
        compare(Fixture.studio.itemCount, 5)
    }

    function test_contextMenuDeletesThatItem() {
        const view = Fixture.createView({ items: sample })
        const selected = Fixture.studio.selection
        const target = entries(view)["Violet waves"]
        mouseClick(target, 10, 10, Qt.RightButton)
        const menuItem = control(view, "deleteFromLibrary")
        tryVerify(() => menuItem.visible)
        mouseClick(menuItem)
        const alert = view.deleteAlert
        tryVerify(() => alert.opened)
        compare(alert.message, "Remove \"Violet waves\" from your library? Its file will be moved to the Trash. Exported copies are kept.")
        mouseClick(findChild(alert.footer, "acceptButton"))
        tryVerify(() => !alert.visible)
        compare(view.viewState.deletion, null)
        tryCompare(Fixture.studio, "itemCount", 4)
        tryVerify(() => !("Violet waves" in entries(view)))
        compare(Fixture.studio.selection, selected)
    }

    function marked(view) {
        return control(view, "libraryStrip").parent.parent.marks.marks
    }

    // Ctrl+click adds and takes away, Shift+click marks the run; Delete asks about them all,
    // naming the count, and moves exactly those.
    function test_markingSeveralAndDeletingThem() {
        const view = Fixture.createView({ items: sample })
        const cells = entries(view)
        mouseClick(cells["Crème Brûlée sky"])
        mouseClick(cells["Aurora lake"], 10, 10, Qt.LeftButton, Qt.ShiftModifier)
        compare(marked(view).length, 3)
        mouseClick(cells["Violet waves"], 10, 10, Qt.LeftButton, Qt.ControlModifier)
        mouseClick(cells["Broken still"], 10, 10, Qt.LeftButton, Qt.ControlModifier)
        compare(Fixture.studio.selectedItem.title, "Broken still")
        compare(marked(view).length, 3)
        verify(!cells["Violet waves"].children[0].isSelected)
        verify(cells["Aurora lake"].children[0].isSelected)

        mouseClick(control(view, "deleteButton"))
        const alert = view.deleteAlert
        tryVerify(() => alert.opened)
        compare(alert.title, "Delete 3 backgrounds?")
        compare(alert.message, "Remove 3 backgrounds from your library? Their files will be moved to the Trash. Exported copies are kept.")
        mouseClick(findChild(alert.footer, "acceptButton"))
        tryCompare(Fixture.studio, "itemCount", 2)
        compare(Object.keys(entries(view)).sort(), ["Golden mountains", "Violet waves"])
        compare(Fixture.studio.selectedItem.title, "Golden mountains")
        compare(marked(view), [Fixture.studio.selection])
    }

    // The arrow keys walk the strip, Shift extends; Delete on the strip asks about the marks.
    function test_keysOnTheStrip() {
        const view = Fixture.createView({ items: [{ title: "One" }, { title: "Two" }, { title: "Three" }, { title: "Four" }] })
        const strip = control(view, "libraryStrip")
        mouseClick(entries(view)["One"])
        verify(strip.activeFocus)
        Fixture.keyClick(strip, Qt.Key_Right)
        compare(Fixture.studio.selectedItem.title, "Two")
        Fixture.keyClick(strip, Qt.Key_Left)
        Fixture.keyClick(strip, Qt.Key_Left)
        compare(Fixture.studio.selectedItem.title, "One")
        Fixture.keyClick(strip, Qt.Key_Right, Qt.ShiftModifier)
        Fixture.keyClick(strip, Qt.Key_Right, Qt.ShiftModifier)
        compare(Fixture.studio.selectedItem.title, "Three")
        compare(marked(view).length, 3)
        Fixture.keyClick(strip, Qt.Key_Delete)
        tryVerify(() => view.deleteAlert.opened)
        compare(view.deleteAlert.title, "Delete 3 backgrounds?")
        mouseClick(findChild(view.deleteAlert.footer, "rejectButton"))
        tryVerify(() => !view.deleteAlert.visible)
        compare(Fixture.studio.itemCount, 4)
    }

    // The search hides the selected item: Delete (button or key) does nothing to it.
    function test_deleteNeverActsOnAHiddenItem() {
        const view = Fixture.createView({ items: sample })
        mouseClick(entries(view)["Golden mountains"])
        control(view, "searchField").text = "violet"
        tryVerify(() => Object.keys(entries(view)).length === 1)
        compare(Fixture.studio.selectedItem.title, "Golden mountains")
        verify(!control(view, "deleteButton").enabled)
        control(view, "libraryStrip").forceActiveFocus()
        Fixture.keyClick(control(view, "libraryStrip"), Qt.Key_Delete)
        wait(50)
        verify(!view.deleteAlert.visible)
        compare(Fixture.studio.itemCount, 5)
    }

    // Right-click selects the tile (keeping the marks it belongs to); the menu offers what can be
    // done with it, Make loop only for a motion not yet looped.
    function test_tileContextMenu_data() {
        return [
            { tag: "still", title: "Golden mountains", loop: false },
            { tag: "motion", title: "Aurora lake", loop: true },
            { tag: "loop", title: "Violet waves", loop: false },
        ]
    }

    function test_tileContextMenu(data) {
        const view = Fixture.createView({ items: sample })
        const target = entries(view)[data.title]
        mouseClick(target, 10, 10, Qt.RightButton)
        compare(Fixture.studio.selectedItem.title, data.title)
        const menu = control(view, "entryMenu")
        tryVerify(() => menu.opened)
        const texts = []
        for (const name of ["exportItem", "makeLoopItem", "showInFilesItem", "deleteFromLibrary"]) {
            const item = control(view, name)
            if (item.visible)
                texts.push(item.text)
        }
        compare(texts, data.loop ? ["Export…", "Make loop", "Show in Files", "Delete from library…"]
                                 : ["Export…", "Show in Files", "Delete from library…"])
        menu.close()
    }

    // Export of several from a marked tile's menu asks for a folder, naming the count.
    function test_exportOfSeveralAsksForAFolder() {
        const view = Fixture.createView({ items: sample })
        const cells = entries(view)
        mouseClick(cells["Golden mountains"])
        mouseClick(cells["Crème Brûlée sky"], 10, 10, Qt.LeftButton, Qt.ControlModifier)
        mouseClick(cells["Golden mountains"], 10, 10, Qt.RightButton)
        compare(marked(view).length, 2)
        tryVerify(() => control(view, "entryMenu").opened)
        mouseClick(control(view, "exportItem"))
        const panel = control(view, "exportFolderPanel")
        tryVerify(() => panel.visible)
        compare(panel.title, "Export 2 backgrounds")
        panel.reject()
        tryVerify(() => !panel.visible)
        compare(Fixture.studio.busy, false)
    }

    // Double-click shows the item full screen, with the shade and the logo; Escape or a click leaves.
    function test_doubleClickShowsTheItemFullScreen_data() {
        return [
            { tag: "still", title: "Golden mountains", moving: false, leave: "escape" },
            { tag: "looping video", title: "Aurora lake", moving: true, leave: "click" },
        ]
    }

    function test_doubleClickShowsTheItemFullScreen(data) {
        const view = Fixture.createView({ items: [{ title: "Golden mountains" }, { title: "Aurora lake", moving: true, clip: true }] })
        view.composer.shade = 0.4
        const viewer = view.fullScreen
        verify(!viewer.visible)
        mouseDoubleClickSequence(entries(view)[data.title])
        tryVerify(() => viewer.visible)
        compare(viewer.visibility, Window.FullScreen)
        compare(viewer.screen.name, Qt.application.screens[0].name)
        compare(Fixture.studio.selectedItem.title, data.title)
        const image = findChild(viewer.contentItem, "fullScreenImage")
        const video = findChild(viewer.contentItem, "fullScreenVideo")
        if (data.moving) {
            verify(Fixture.studio.player !== null)
            tryCompare(video, "player", Fixture.studio.player)
            verify(!image.visible)
        } else {
            tryCompare(image, "status", Image.Ready)
            compare(image.source, Fixture.studio.selectedItem.fileUrl)
            compare(video.player, null)
        }
        // The shade darkens the whole screen, as it does the export.
        const shade = findChild(viewer.contentItem, "fullScreenShade")
        compare(shade.opacity, 0.4)
        compare(shade.width, viewer.width)
        // The overlaid logo sits on the picture's own rectangle, as in an export.
        const logo = findChild(viewer.contentItem, "fullScreenLogo")
        verify(logo)
        const size = Fixture.studio.previewSize
        fuzzyCompare(logo.width / logo.height, size.width / size.height, 0.01)
        verify(logo.width <= viewer.width + 0.5 && logo.height <= viewer.height + 0.5)

        if (data.leave === "escape")
            Fixture.keyClick(viewer.contentItem, Qt.Key_Escape)
        else
            mouseClick(viewer.contentItem)
        tryVerify(() => !viewer.visible)
        tryCompare(video, "player", null)
    }

    // A stray Return or Escape in a destructive alert must destroy nothing.
    function test_destructiveAlertsDefaultToCancel_data() {
        return [
            { tag: "delete, Return", alert: "deleteAlert", key: Qt.Key_Return },
            { tag: "delete, Enter", alert: "deleteAlert", key: Qt.Key_Enter },
            { tag: "delete, Escape", alert: "deleteAlert", key: Qt.Key_Escape },
            { tag: "forget, Return", alert: "forgetAlert", key: Qt.Key_Return },
            { tag: "forget, Escape", alert: "forgetAlert", key: Qt.Key_Escape },
        ]
    }

    function test_destructiveAlertsDefaultToCancel(data) {
        const view = Fixture.createView({ items: sample, google: true, pending: "submitted" })
        const alert = view[data.alert]
        if (data.alert === "deleteAlert")
            mouseClick(control(view, "deleteButton"))
        else {
            // The strip makes the job's tile as it lays itself out.
            tryVerify(() => findChild(view, "forgetButton"))
            mouseClick(control(view, "forgetButton"))
        }
        tryVerify(() => alert.opened)
        const destroy = findChild(alert.footer, "acceptButton")
        const cancel = findChild(alert.footer, "rejectButton")
        verify(cancel.highlighted, "Cancel looks like the default")
        verify(!destroy.highlighted)
        verify(!Qt.colorEqual(destroy.palette.buttonText, cancel.palette.buttonText), "the destructive button is marked")
        compare(destroy.Accessible.description, "Destructive")

        Fixture.keyClick(alert.contentItem, data.key)
        tryVerify(() => !alert.visible)
        wait(50)
        compare(Fixture.studio.itemCount, 5)
        compare(Fixture.studio.videoJobs.count, 1)
        compare(view.viewState.deletion, null)
    }

    function test_returnConfirmsTheErrorAlert() {
        const view = Fixture.createView({ brokenLibrary: true })
        const alert = view.errorAlert
        tryVerify(() => alert.opened)
        verify(findChild(alert.footer, "acceptButton").highlighted)
        Fixture.keyClick(alert.contentItem, Qt.Key_Return)
        tryVerify(() => !alert.visible)
        compare(Fixture.studio.error, "")
    }
}
