pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// A modal sheet over the window. Its content is made anew each time it opens and is
// expected to emit `done()` when the user finishes; Escape also closes the sheet, unless the
// content has a `finish()` of its own, which then handles Escape itself.
Popup {
    id: sheet

    // A file rather than a Component: a component bound to the file that declares it
    // cannot be made by this sheet's loader.
    property url content
    // The content's required properties: the part of the studio it shows.
    property var properties: ({})
    // What assistive technology announces as the sheet opens.
    property string title
    readonly property Item view: loader.item

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // The sheet takes the keyboard, and Tab stays inside it while it is open.
    focus: true
    closePolicy: typeof loader.item?.finish === "function" ? Popup.NoAutoClose : Popup.CloseOnEscape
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

        focus: true
    }

    // The keyboard goes back to the control that opened the sheet, so that Tab goes on from there.
    property Item returnFocus: null
    property int returnReason: Qt.OtherFocusReason

    onAboutToShow: {
        returnFocus = parent ? parent.Window.activeFocusItem : null
        returnReason = returnFocus ? returnFocus.focusReason ?? Qt.OtherFocusReason : Qt.OtherFocusReason
        loader.setSource(content, properties)
    }
    onClosed: {
        loader.source = ""
        if (returnFocus)
            returnFocus.forceActiveFocus(returnReason)
        returnFocus = null
    }

    // The popup's own item is what assistive technology sees of the sheet.
    Component.onCompleted: {
        const item = contentItem.parent
        item.Accessible.role = Accessible.Dialog
        item.Accessible.name = Qt.binding(() => sheet.title)
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onDone() { sheet.close() }
    }
}
