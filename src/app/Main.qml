pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Velumen
import Velumen.App

ApplicationWindow {
    id: mainWindow

    objectName: "main"
    title: "Velumen"
    width: WindowControls.firstSize.width
    height: WindowControls.firstSize.height
    visible: true

    // The dark appearance of the menus and of everything the content does not colour itself.
    palette: Theme.palette

    menuBar: MenuBar {
        Menu {
            title: qsTr("&Velumen")
            delegate: ShortcutMenuItem {}

            Action {
                text: "Check for Updates…"
                onTriggered: AppServices.checkForUpdates()
            }
            Action {
                text: "Settings…"
                shortcut: "Ctrl+,"
                onTriggered: mainWindow.openSettings()
            }
            MenuSeparator {}
            Action {
                text: "Quit"
                shortcut: "Ctrl+Q"
                onTriggered: mainWindow.quit()
            }
        }
        Menu {
            title: qsTr("&File")
            delegate: ShortcutMenuItem {}

            Action {
                text: "Import…"
                shortcut: "Ctrl+I"
                onTriggered: content.importFiles()
            }
            Action {
                text: "Export…"
                shortcut: "Ctrl+E"
                enabled: content.canExport
                onTriggered: content.exportSelection()
            }
        }
        Menu {
            title: qsTr("&Edit")
            delegate: ShortcutMenuItem {}

            Action {
                text: "Undo Delete"
                shortcut: StandardKey.Undo
                enabled: Studio.canUndoDelete
                onTriggered: Studio.undoDelete()
            }
            MenuSeparator {}
            Action {
                text: "Rename…"
                shortcut: "F2"
                enabled: content.canActOnSelection
                onTriggered: content.renameSelection()
            }
            Action {
                text: "Delete…"
                shortcut: StandardKey.Delete
                enabled: content.canActOnSelection
                onTriggered: content.deleteSelection()
            }
            MenuSeparator {}
            Action {
                text: "Select All"
                shortcut: StandardKey.SelectAll
                onTriggered: content.selectAll()
            }
            Action {
                text: "Find"
                shortcut: StandardKey.Find
                onTriggered: content.find()
            }
        }
        Menu {
            title: qsTr("&View")
            delegate: ShortcutMenuItem {}

            Action {
                text: "Full Screen"
                shortcut: "F11"
                enabled: content.canActOnSelection
                onTriggered: content.showFullScreen()
            }
        }
        Menu {
            title: qsTr("&Window")
            delegate: ShortcutMenuItem {}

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
            delegate: ShortcutMenuItem {}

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

    ContentView {
        id: content

        objectName: "content"
        anchors.fill: parent
    }

    // The settings window is made without a parent: as a child of this window it would be
    // transient for it and closed with it, and the application must keep running while the
    // settings window stays open.
    property Window settingsWindow: null

    function openSettings() {
        if (!settingsWindow)
            settingsWindow = settingsComponent.createObject(null);
        if (!settingsWindow.visible) {
            WindowControls.centreOver(settingsWindow, mainWindow);
            settingsWindow.placed = false;
        }
        settingsWindow.show();
        settingsWindow.raise();
        settingsWindow.requestActivate();
    }

    // The content gets 1080 × 740 at the least, with the menu bar on top of that; a smaller
    // screen gets a smaller minimum and the columns scroll.
    Component.onCompleted: {
        WindowControls.fitMinimumSize(mainWindow, Qt.size(WindowControls.minimumContentSize.width,
            WindowControls.minimumContentSize.height + (menuBar ? menuBar.implicitHeight : 0)))
        requestActivate()
    }

    QuitGuard {
        id: quitGuard

        holding: Studio.paidStillInFlight
        onAsked: quitAlert.open()
    }

    function quit() { if (quitGuard.mayQuit()) Qt.quit() }

    onClosing: close => close.accepted = quitGuard.mayQuit()

    Alert {
        id: quitAlert

        objectName: "quitAlert"
        title: "A paid background is on its way."
        message: "OpenAI is making a still you have paid for. If you quit now, it is lost."
        acceptText: "Quit"
        rejectText: "Keep working"
        destructive: true
        onAccepted: { quitGuard.confirm(); Qt.quit() }
    }

    Component {
        id: settingsComponent

        Window {
            id: settings

            objectName: "settings"
            title: "Velumen Settings"

            // Wrapped texts settle the height only once laid out: the first frame centres again.
            property bool placed: false

            onFrameSwapped: {
                if (!placed) {
                    placed = true
                    WindowControls.centreOver(settings, mainWindow)
                }
            }
            color: Theme.windowBackground
            width: settingsView.implicitWidth
            height: settingsView.implicitHeight
            minimumWidth: settingsView.implicitWidth
            minimumHeight: settingsView.implicitHeight

            SettingsView {
                id: settingsView

                anchors.fill: parent
                focus: true
                keys: Studio.keys
                onDone: settings.close()
            }

            Shortcut {
                sequences: [StandardKey.Cancel]
                onActivated: settingsView.finish()
            }

            FocusRing {}
        }
    }
}
