pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.impl
import Velumen

// One of the program's own symbols, tinted. `symbol` is the file name under icons/.
IconImage {
    property string symbol
    property int size: Theme.symbolSize

    source: symbol === "" ? "" : Qt.resolvedUrl("icons/" + symbol + ".svg")
    sourceSize: Qt.size(size, size)
}
