pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// A link that opens a web page in the user's browser.
PlainButton {
    property url url

    pixelSize: Theme.bodySize
    Accessible.role: Accessible.Link
    onClicked: Qt.openUrlExternally(url)
}
