pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Dialogs
import Velumen

// The panel that picks files to import: several at once, each reported as a drop's files are.
FileDialog {
    id: panel

    signal filesChosen(var files)

    objectName: "importPanel"
    title: "Import"
    fileMode: FileDialog.OpenFiles
    nameFilters: Panels.importFilters
    currentFolder: Panels.openFolder("import")
    onAccepted: {
        Panels.remember("import", selectedFile)
        filesChosen(selectedFiles)
    }

    // Movies usually live in Videos: the movie filter looks there until a folder was chosen.
    property Connections movieFolder: Connections {
        target: panel.selectedNameFilter

        function onIndexChanged() {
            if (panel.visible)
                panel.currentFolder = Panels.openFolder("import", panel.selectedNameFilter.index === Panels.importMovieFilter)
        }
    }
}
