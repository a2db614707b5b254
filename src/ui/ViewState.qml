pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// The window's own state: lives as long as its content and starts afresh with it.
QtObject {
    property string quality: ComposerChoices.defaultQuality
    property string lyrics: "Your light fills this place\nOur hearts are lifted in praise"
    property bool showLyrics: true
    property string librarySearch: ""
    // The item awaiting delete confirmation, as { itemId, title }, or null.
    property var deletion: null
}
