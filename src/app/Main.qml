import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Velumen.App

ApplicationWindow {
    id: mainWindow

    objectName: "main"
    title: "Velumen"
    width: 1280
    height: 820
    minimumWidth: 1080
    minimumHeight: 740
    visible: true

    menuBar: MenuBar {
        Menu {
            title: qsTr("&Velumen")

            Action {
                text: "Check for Updates…"
                onTriggered: AppServices.checkForUpdates()
            }
            Action {
                text: "Settings…"
                shortcut: "Ctrl+,"
                onTriggered: settingsWindow.open()
            }
            MenuSeparator {}
            Action {
                text: "Quit"
                shortcut: "Ctrl+Q"
                onTriggered: Qt.quit()
            }
        }
        Menu {
            title: qsTr("&Window")

            Action {
                text: "Minimize"
                shortcut: "Ctrl+M"
                onTriggered: WindowControls.minimize()
            }
            Action {
                text: "Maximize"
                onTriggered: WindowControls.maximize()
            }
            Action {
                text: "Restore"
                onTriggered: WindowControls.restore()
            }
            MenuSeparator {}
            Action {
                text: "Close Window"
                shortcut: "Ctrl+W"
                onTriggered: WindowControls.closeWindow()
            }
        }
        Menu {
            title: qsTr("&Help")

            Action {
                text: "Velumen User Manual"
                onTriggered: AppServices.openDocument("NOVLUX-User-Manual")
            }
            MenuSeparator {}
            Action {
                text: "Licence Agreement"
                onTriggered: AppServices.openDocument("NOVLUX-EULA")
            }
            Action {
                text: "Privacy Notice"
                onTriggered: AppServices.openDocument("NOVLUX-Privacy-Notice")
            }
        }
    }

    // Placeholder until the window's content arrives.
    Item {
        anchors.fill: parent
    }

    Component.onCompleted: requestActivate()

    Window {
        id: settingsWindow

        function open() {
            show();
            raise();
            requestActivate();
        }

        // A window of its own, so that the application keeps running while it is open.
        transientParent: null
        title: "Velumen Settings"
        width: 570
        height: 640
        visible: false
    }
}
