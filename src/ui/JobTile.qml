pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// A moving background still at Google or on its way in, in the strip where its loop will
// appear: its title, how long it has run, what it is doing or why it failed, and what can
// be done with it. Forgetting asks first, above.
Control {
    id: tile

    // Null for the moment between a job's end and the strip's next layout, which drops the tile.
    required property VideoJob job
    required property VideoJobs jobs
    signal forgetRequested(string jobId, string title)

    readonly property bool failed: job?.state === VideoJob.Failed

    objectName: "jobTile"
    padding: Theme.entryInset
    Accessible.role: Accessible.Grouping
    Accessible.name: job ? job.title + ": " + job.stateText : ""
    ToolTip.visible: hovered
    ToolTip.delay: Theme.toolTipDelay
    ToolTip.text: !job ? "" : job.ageNote.length > 0 ? job.stateText + "\n" + job.ageNote : job.stateText
    hoverEnabled: true

    background: Rectangle {
        radius: Theme.entryRadius
        color: tile.hovered ? Theme.entryHovered : "transparent"
    }

    contentItem: ColumnLayout {
        spacing: Theme.entrySpacing

        Rectangle {
            Layout.preferredWidth: Theme.thumbnailWidth
            Layout.preferredHeight: Theme.thumbnailHeight
            radius: Theme.thumbnailRadius
            color: Theme.thumbnailBackdrop
            border.width: 1
            border.color: tile.failed ? Theme.destructive : Theme.jobTileBorder

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.jobTileInset
                spacing: 2

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    BusyIndicator {
                        visible: tile.job?.running === true
                        running: visible
                        Layout.preferredWidth: Theme.jobTileIndicator
                        Layout.preferredHeight: Theme.jobTileIndicator
                        padding: 0
                    }

                    Label {
                        objectName: "jobState"
                        Layout.fillWidth: true
                        text: tile.job?.stateText ?? ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.smallBadgeSize
                        color: tile.failed ? Theme.destructive : Theme.secondaryText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }

                Label {
                    objectName: "jobElapsed"
                    visible: text.length > 0
                    text: !tile.job ? "" : tile.job.ageNote.length > 0 ? tile.job.ageNote : tile.job.elapsed
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.smallBadgeSize
                    color: tile.job?.ageNote.length > 0 ? Theme.destructive : Theme.secondaryText
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }

                ProgressBar {
                    visible: tile.job?.progress.active === true
                    Layout.fillWidth: true
                    indeterminate: (tile.job?.progress.total ?? 0) <= 0
                    from: 0
                    to: Math.max(tile.job?.progress.total ?? 0, 1)
                    value: tile.job?.progress.done ?? 0
                }

                Item { Layout.fillHeight: true }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    JobButton {
                        objectName: "stopWaitingButton"
                        visible: tile.job?.running === true
                        text: "Stop waiting"
                        onClicked: tile.jobs.stopWaiting(tile.job.jobId)
                    }

                    JobButton {
                        objectName: "resumeButton"
                        visible: tile.job?.running === false
                        text: tile.job?.hasDownloaded ? "Finish" : "Resume"
                        onClicked: tile.jobs.resume(tile.job.jobId)
                    }

                    JobButton {
                        objectName: "saveOriginalButton"
                        visible: tile.job?.running === false && tile.job.hasDownloaded
                        text: "Original"
                        Accessible.name: "Save original"
                        onClicked: tile.jobs.keepOriginal(tile.job.jobId)
                    }

                    JobButton {
                        objectName: "forgetButton"
                        text: "Forget…"
                        Accessible.name: "Forget job"
                        onClicked: tile.forgetRequested(tile.job.jobId, tile.job.title)
                    }
                }
            }
        }

        Label {
            textFormat: Text.PlainText
            objectName: "jobTitle"
            Layout.preferredWidth: Theme.thumbnailWidth
            text: tile.job?.title ?? ""
            font.pixelSize: Theme.captionSize
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Label {
            textFormat: Text.PlainText
            text: "VIDEO JOB"
            font.pixelSize: Theme.smallBadgeSize
            font.weight: Font.DemiBold
            color: Theme.mint
        }
    }

    component JobButton: Button {
        flat: true
        padding: 2
        horizontalPadding: 4
        font.pixelSize: Theme.smallBadgeSize
        Layout.fillWidth: true
    }
}
