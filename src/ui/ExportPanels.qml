import QtQuick
import QtQuick.Dialogs
import Velumen

// The panels an export asks where to write: a save panel for one item, a folder for several.
// The exports part decides which and notes what to export; a panel opens when it asks, and
// the chosen place goes back to it.
Item {
    id: panels

    required property Exports exports

    Connections {
        target: panels.exports

        function onFileAsked(name, moving, suffix) { fileDialog.ask(name, moving, suffix) }
        function onFolderAsked(count, moving) { folderDialog.ask(count, moving) }
    }

    FolderDialog {
        id: folderDialog

        // Filled for the export asked for, then opened.
        function ask(count, moving) {
            title = "Export " + count + " backgrounds"
            currentFolder = Panels.saveFolder(moving)
            open()
        }

        objectName: "exportFolderPanel"
        parentWindow: panels.Window.window
        acceptLabel: "Export"
        onAccepted: panels.exports.finishToFolder(selectedFolder)
    }

    FileDialog {
        id: fileDialog

        // Filled for the export asked for, then opened.
        function ask(name, moving, suffix) {
            nameFilters = moving ? Panels.movieFilters : Panels.pngFilters
            defaultSuffix = suffix
            selectedFile = Panels.saveLocation(name, moving)
            open()
        }

        objectName: "exportPanel"
        parentWindow: panels.Window.window
        title: "Export"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        onAccepted: panels.exports.finish(selectedFile)
    }
}
