import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The studio's status line and the controls of an unfinished video job.
RowLayout {
    id: row

    signal forgetRequested()

    readonly property bool jobIdle: Studio.hasPendingVideo && !Studio.busy

    spacing: 10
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
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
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

    // Google keeps a finished video only for about two days; the user is told in time.
    Label {
        objectName: "jobAgeNote"
        visible: text.length > 0
        Layout.fillWidth: true
        text: Studio.jobAgeNote
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize
        color: Theme.destructive
        wrapMode: Text.Wrap
    }

    // Blending, exporting and downloading report how far they are; a download of unknown
    // size shows only that it moves.
    ProgressBar {
        objectName: "progressBar"
        visible: Studio.progressActive
        Layout.preferredWidth: 160
        indeterminate: Studio.progressTotal <= 0
        from: 0
        to: Math.max(Studio.progressTotal, 1)
        value: Studio.progressDone
    }

    Button {
        objectName: "stopWaitingButton"
        visible: Studio.hasPendingVideo && Studio.busy && Studio.canStopWaiting
        text: "Stop waiting"
        onClicked: Studio.stopWaiting()
    }

    Button {
        objectName: "resumeButton"
        visible: row.jobIdle
        text: Studio.hasDownloadedVideo ? "Finish downloaded video" : "Resume video"
        onClicked: Studio.resumeVideo()
    }

    Button {
        objectName: "saveOriginalButton"
        visible: row.jobIdle && Studio.hasDownloadedVideo
        text: "Save original"
        onClicked: Studio.saveDownloadedOriginal()
    }

    Button {
        objectName: "forgetButton"
        visible: row.jobIdle
        text: "Forget job…"
        onClicked: row.forgetRequested()
    }
}
