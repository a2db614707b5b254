pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The studio's status line, with the export's controls; each video job has its own tile in
// the strip.
RowLayout {
    id: row

    spacing: Theme.rowSpacing
    // As tall with the export's buttons as without them, so that the preview above never jumps.
    Layout.minimumHeight: heightOfButtons.implicitHeight

    Button {
        id: heightOfButtons

        visible: false
        text: "Cancel export"
    }

    BusyIndicator {
        objectName: "busyIndicator"
        visible: Studio.busy
        running: visible
        Layout.preferredWidth: Theme.busyIndicatorSize
        Layout.preferredHeight: Theme.busyIndicatorSize
        padding: 0
    }

    Label {
        textFormat: Text.PlainText
        objectName: "statusText"
        Layout.fillWidth: true
        text: Studio.status
        font.pixelSize: Theme.subheadlineSize
        color: Theme.secondaryText
        elide: Text.ElideRight
    }

    // A deletion can be taken back while its line is shown (and from the Edit menu until the next).
    PlainButton {
        objectName: "undoDeleteButton"
        visible: Studio.undoOffered
        text: "Undo"
        pixelSize: Theme.subheadlineSize
        onClicked: Studio.undoDelete()
    }

    // Blending, exporting and downloading report how far they are; a download of unknown
    // size shows only that it moves.
    ProgressBar {
        objectName: "progressBar"
        visible: Studio.progress.active
        Layout.preferredWidth: Theme.statusProgressWidth
        indeterminate: Studio.progress.total <= 0
        from: 0
        to: Math.max(Studio.progress.total, 1)
        value: Studio.progress.done
    }

    Label {
        objectName: "progressPercent"
        visible: text.length > 0
        text: Studio.progress.percent
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize
        color: Theme.secondaryText
    }

    Button {
        objectName: "cancelExportButton"
        visible: Studio.exports.running
        text: "Cancel export"
        onClicked: Studio.exports.cancel()
    }

    Button {
        objectName: "showExportButton"
        visible: Studio.exports.canShow
        text: "Show in Files"
        onClicked: Studio.exports.show()
    }
}
