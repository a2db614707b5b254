import QtQuick
import QtQuick.Controls
import Velumen

// A pane in the program's dark appearance; its controls and popups inherit the palette.
Pane {
    font.pixelSize: Theme.bodySize
    palette.window: Theme.windowBackground
    palette.windowText: Theme.text
    palette.base: Qt.rgba(0.13, 0.14, 0.17, 1)
    palette.alternateBase: Qt.rgba(0.16, 0.17, 0.2, 1)
    palette.text: Theme.text
    palette.button: Qt.rgba(0.2, 0.21, 0.24, 1)
    palette.buttonText: Theme.text
    palette.brightText: "white"
    palette.highlight: Theme.highlight
    palette.highlightedText: "white"
    palette.mid: Qt.rgba(0.25, 0.26, 0.3, 1)
    palette.dark: Qt.rgba(0.05, 0.05, 0.07, 1)
    palette.light: Qt.rgba(0.3, 0.31, 0.35, 1)
    palette.shadow: "black"
    palette.link: Theme.mint
    palette.toolTipBase: Qt.rgba(0.2, 0.21, 0.24, 1)
    palette.toolTipText: Theme.text
}
