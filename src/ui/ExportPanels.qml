import QtQuick
import QtQuick.Dialogs
import Velumen

// The panels an export asks where to write: a save panel for one item, a folder for several.
// The exports part notes what to export as a panel opens and writes it once one is chosen.
Item {
    id: panels

    required property Exports exports
    // The item a single export writes, as `Studio.selectedItem` has it.
    required property var item

    // Sets the save panel to the noted item's kind and name; nothing opens when no export can start.
    function exportSelected() {
        const name = exports.begin()
        if (name === "")
            return
        const moving = item.moving === true
        fileDialog.nameFilters = moving ? Panels.movieFilters : Panels.pngFilters
        fileDialog.defaultSuffix = item.suffix
        fileDialog.selectedFile = Panels.saveLocation(name, moving)
        fileDialog.open()
    }

    function exportItems(itemIds) {
        if (!exports.beginItems(itemIds))
            return
        folderDialog.title = "Export " + itemIds.length + " backgrounds"
        folderDialog.currentFolder = Panels.saveFolder(item.moving === true)
        folderDialog.open()
    }

    FolderDialog {
        id: folderDialog

        objectName: "exportFolderPanel"
        parentWindow: panels.Window.window
        acceptLabel: "Export"
        onAccepted: panels.exports.finishToFolder(selectedFolder)
    }

    FileDialog {
        id: fileDialog

        objectName: "exportPanel"
        parentWindow: panels.Window.window
        title: "Export"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        onAccepted: panels.exports.finish(selectedFile)
    }
}
