pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// A modal sheet over the window. Its content is made anew each time it opens and is
// expected to emit `done()` when the user finishes; Escape also closes the sheet.
Popup {
    id: sheet

    // A file rather than a Component: a component bound to the file that declares it
    // cannot be made by this sheet's loader.
    property url content
    readonly property Item view: loader.item

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    palette: Theme.palette

    Overlay.modal: Rectangle { color: Theme.modalDim }

    background: Rectangle {
        color: Theme.windowBackground
        radius: Theme.sheetRadius
        border.color: Theme.controlBorder
    }

    contentItem: Loader {
        id: loader

        active: sheet.visible
        source: sheet.content
        focus: true
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onDone() { sheet.close() }
    }
}
