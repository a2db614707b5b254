pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// The sheets the window opens over its content: the keys, the spending and the logo, and the
// question before a press would pass the monthly limit.
Item {
    id: sheets

    required property ApiKeys keys
    required property Spending spending
    required property LogoSettings logo

    readonly property alias keysSheet: keysSheet
    readonly property alias spendingSheet: spendingSheet
    readonly property alias logoSheet: logoSheet

    Sheet {
        id: keysSheet

        objectName: "keysSheet"
        title: "Connect your AI accounts"
        content: Qt.resolvedUrl("SettingsView.qml")
        properties: ({ keys: sheets.keys })
    }

    Sheet {
        id: spendingSheet

        objectName: "spendingSheet"
        title: "Spending"
        content: Qt.resolvedUrl("SpendingView.qml")
        properties: ({ spending: sheets.spending })
    }

    // From the API settings: that sheet closes, this one opens.
    Connections {
        target: keysSheet.view
        ignoreUnknownSignals: true
        function onSpendingRequested() {
            keysSheet.close()
            spendingSheet.open()
        }
    }

    SpendingLimitAlert {
        spending: sheets.spending
    }

    Sheet {
        id: logoSheet

        objectName: "logoSheet"
        title: "Optional logo"
        content: Qt.resolvedUrl("LogoSettingsView.qml")
        properties: ({ logo: sheets.logo })
        onClosed: sheets.logo.save()
    }
}
