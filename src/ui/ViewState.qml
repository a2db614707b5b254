pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// The window's own state: lives as long as its content and starts afresh with it.
QtObject {
    property string quality: "medium"
    property string lyrics: "Your light fills this place\nOur hearts are lifted in praise"
    property bool showLyrics: true
    property string librarySearch: ""
    // What awaits delete confirmation: one item as { itemId, title }, several as
    // { itemIds }, or null.
    property var deletion: null
}
