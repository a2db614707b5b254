pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The studio's status line and the controls of an unfinished video job.
RowLayout {
    id: row

    signal forgetRequested()

    readonly property bool jobIdle: Studio.videoJob.hasPending && !Studio.busy

    spacing: Theme.rowSpacing
    // As tall with the job's buttons as without them, so that the preview above never jumps.
    Layout.minimumHeight: heightOfButtons.implicitHeight

    Button {
        id: heightOfButtons

        visible: false
        text: "Resume video"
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
        Layout.fillWidth: !jobElapsed.visible
        text: Studio.status
        font.pixelSize: Theme.subheadlineSize
        color: Theme.secondaryText
        elide: Text.ElideRight
    }

    // How long a motion job has run, from its acceptance, right after the status.
    Label {
        id: jobElapsed

        objectName: "jobElapsed"
        visible: Studio.videoJob.elapsed.length > 0
        Layout.fillWidth: true
        text: "· " + Studio.videoJob.elapsed
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize
        color: Theme.secondaryText
    }

    // Google keeps a finished video only for about two days; the user is told in time.
    Label {
        objectName: "jobAgeNote"
        visible: text.length > 0
        Layout.fillWidth: true
        text: Studio.videoJob.ageNote
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize
        color: Theme.destructive
        wrapMode: Text.Wrap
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

    Button {
        objectName: "cancelExportButton"
        visible: Studio.exporting
        text: "Cancel export"
        onClicked: Studio.cancelExport()
    }

    Button {
        objectName: "showExportButton"
        visible: Studio.canShowExport
        text: "Show in Files"
        onClicked: Studio.showExport()
    }

    Button {
        objectName: "stopWaitingButton"
        visible: Studio.videoJob.hasPending && Studio.busy && Studio.videoJob.canStopWaiting
        text: "Stop waiting"
        onClicked: Studio.videoJob.stopWaiting()
    }

    Button {
        objectName: "resumeButton"
        visible: row.jobIdle
        text: Studio.videoJob.hasDownloaded ? "Finish downloaded video" : "Resume video"
        onClicked: Studio.videoJob.resume()
    }

    Button {
        objectName: "saveOriginalButton"
        visible: row.jobIdle && Studio.videoJob.hasDownloaded
        text: "Save original"
        onClicked: Studio.videoJob.saveDownloadedOriginal()
    }

    Button {
        objectName: "forgetButton"
        visible: row.jobIdle
        text: "Forget job…"
        onClicked: row.forgetRequested()
    }
}
