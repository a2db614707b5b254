pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// A pane in the program's dark appearance; its controls and popups inherit the palette.
Pane {
    font.pixelSize: Theme.bodySize
    palette: Theme.palette
}
