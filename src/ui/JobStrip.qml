pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The library's video jobs, a tile each, newest first.
ListView {
    id: jobStrip

    required property VideoJobs jobs
    signal forgetRequested(string jobId, string title)

    objectName: "jobStrip"
    visible: count > 0
    Layout.preferredWidth: Math.min(contentWidth, Theme.jobStripWidth)
    Layout.preferredHeight: Theme.stripHeight
    orientation: ListView.Horizontal
    spacing: Theme.stripSpacing
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: jobStrip.jobs
    ScrollBar.horizontal: ScrollBar {
        policy: jobStrip.contentWidth > jobStrip.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    delegate: Item {
        id: jobCell

        required property VideoJob job

        width: tile.implicitWidth
        height: jobStrip.height

        JobTile {
            id: tile

            anchors.verticalCenter: parent.verticalCenter
            job: jobCell.job
            jobs: jobStrip.jobs
            onForgetRequested: (jobId, title) => jobStrip.forgetRequested(jobId, title)
        }
    }
}
