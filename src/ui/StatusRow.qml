pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The studio's status line, with the export's controls; each video job has its own tile in
// the strip.
RowLayout {
    id: row

    required property string status
    // Work on this computer or a still is under way.
    required property bool busy
    // The line reports a deletion that can be taken back.
    required property bool undoOffered
    required property WorkProgress progress
    required property Exports exports

    signal undoRequested()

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
        visible: row.busy
        running: visible
        Layout.preferredWidth: Theme.busyIndicatorSize
        Layout.preferredHeight: Theme.busyIndicatorSize
        padding: 0
    }

    Label {
        textFormat: Text.PlainText
        objectName: "statusText"
        Layout.fillWidth: true
        text: row.status
        font.pixelSize: Theme.subheadlineSize
        color: Theme.secondaryText
        elide: Text.ElideRight
    }

    // A deletion can be taken back while its line is shown (and from the Edit menu until the next).
    PlainButton {
        objectName: "undoDeleteButton"
        visible: row.undoOffered
        text: "Undo"
        pixelSize: Theme.subheadlineSize
        onClicked: row.undoRequested()
    }

    // Blending, exporting and downloading report how far they are; a download of unknown
    // size shows only that it moves.
    ProgressBar {
        objectName: "progressBar"
        visible: row.progress.active
        Layout.preferredWidth: Theme.statusProgressWidth
        indeterminate: row.progress.total <= 0
        from: 0
        to: Math.max(row.progress.total, 1)
        value: row.progress.done
    }

    Label {
        objectName: "progressPercent"
        visible: text.length > 0
        text: row.progress.percent
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize
        color: Theme.secondaryText
    }

    Button {
        objectName: "cancelExportButton"
        visible: row.exports.running
        text: "Cancel export"
        onClicked: row.exports.cancel()
    }

    Button {
        objectName: "showExportButton"
        visible: row.exports.canShow
        text: "Show in Files"
        onClicked: row.exports.show()
    }
}
