pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// The window's own state: lives as long as its content and starts afresh with it, but for
// what the preview keeps across restarts.
QtObject {
    // The sample lyrics and the preview's share of its row, kept across restarts.
    readonly property PreviewSettings preview: PreviewSettings { id: stored }
    property alias lyrics: stored.lyrics
    property bool showLyrics: true
    property string librarySearch: ""
    // What awaits delete confirmation: one item as { itemId, title }, several as
    // { itemIds }, or null.
    property var deletion: null
}
