import QtQuick
import QtQuick.Controls
import Velumen

// Shown only while a newer version is known; offers it again when pressed.
Button {
    objectName: "updateButton"
    visible: Updates.updateAvailable
    text: "Update " + Updates.availableVersion
    icon.source: "icons/arrow-down-circle.svg"
    icon.color: Theme.mint
    palette.buttonText: Theme.mint
    onClicked: Updates.offerAvailable()
}
