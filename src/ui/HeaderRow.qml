pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The page title and the Logo, Import and Export buttons.
RowLayout {
    id: header

    required property bool worship
    // No export runs and the selected item is in sight in the strip: what is hidden by a
    // search is never exported.
    required property bool canExport
    signal logoRequested()
    signal importRequested()
    signal exportRequested()

    spacing: Theme.rowSpacing

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.titleBlockSpacing

        Label {
            textFormat: Text.PlainText
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: header.worship ? "Room for the words." : "Set the scene."
            font.pixelSize: Theme.largeTitleSize
            font.bold: true
            elide: Text.ElideRight
        }

        Label {
            textFormat: Text.PlainText
            objectName: "pageSubtitle"
            Layout.fillWidth: true
            text: header.worship ? "Quiet visuals. Clear lyrics. A focused congregation."
                                 : "Create backgrounds for events, presentations and creative projects."
            color: Theme.secondaryText
            elide: Text.ElideRight
        }
    }

    UpdateButton {}

    Button {
        objectName: "logoButton"
        text: "Logo"
        icon.source: "icons/photo-badge-plus.svg"
        onClicked: header.logoRequested()
    }

    Button {
        objectName: "importButton"
        text: "Import"
        icon.source: "icons/square-arrow-down.svg"
        onClicked: header.importRequested()
    }

    Button {
        objectName: "exportButton"
        text: "Export"
        icon.source: "icons/square-arrow-up.svg"
        enabled: header.canExport
        onClicked: header.exportRequested()
    }
}
