pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// Shown only while a newer version is known; offers it again when pressed, and while its
// installer downloads, shows the progress and cancels the download.
Button {
    id: button

    objectName: "updateButton"
    visible: Updates.updateAvailable
    text: Updates.downloading ? "Cancel download" : "Update " + Updates.availableVersion
    // The version comes from the server: a label of our own shows it as plain text, where the
    // style's label would lay out markup (and fetch an image it names).
    contentItem: RowLayout {
        spacing: Theme.iconSpacing

        Symbol {
            symbol: "arrow-down-circle"
            color: Theme.mint
        }

        Label {
            text: button.text
            textFormat: Text.PlainText
            color: Theme.mint
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        ProgressBar {
            objectName: "updateProgress"
            visible: Updates.downloading
            Layout.preferredWidth: Theme.updateProgressWidth
            indeterminate: Updates.downloadProgress < 0
            value: Math.max(0, Updates.downloadProgress)
        }
    }
    onClicked: Updates.downloading ? Updates.cancelDownload() : Updates.offerAvailable()
}
