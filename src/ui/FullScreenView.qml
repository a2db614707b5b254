pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Velumen

// A library item alone on a whole screen, with the shade and the overlaid logo, as a
// projector will show it.
// Escape or a click leaves.
Window {
    id: viewer

    // What is shown, as the studio's selectedItem gives it: the picture's file, or the
    // studio's player for a moving item.
    required property var item
    required property real shade
    required property QtObject player
    required property LogoSettings logo
    required property ExportChoices choices
    required property size mediaSize
    // Taken as the window opens, so that it shows what was chosen.
    property bool moving: false
    property url source

    color: "black"
    flags: Qt.Window | Qt.FramelessWindowHint

    // Covers the screen `target` with the item as it is now; a later selection leaves it.
    function showOn(target) {
        moving = item.moving === true
        source = item.fileUrl ?? ""
        title = item.title ?? ""
        screen = target
        x = target.virtualX
        y = target.virtualY
        width = target.width
        height = target.height
        showFullScreen()
        requestActivate()
        keys.forceActiveFocus()
    }

    Image {
        objectName: "fullScreenImage"
        anchors.fill: parent
        visible: viewer.visible && !viewer.moving
        source: visible ? viewer.source : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        autoTransform: true
        cache: false
        smooth: true
    }

    NativeVideoView {
        objectName: "fullScreenVideo"
        anchors.fill: parent
        visible: player !== null
        player: viewer.visible && viewer.moving ? viewer.player : null
    }

    Rectangle {
        objectName: "fullScreenShade"
        anchors.fill: parent
        color: "black"
        opacity: viewer.shade
    }

    // The picture's own rectangle on the screen, where an overlaid logo sits as it will in an
    // export.
    Item {
        id: pictureFrame

        readonly property real aspect: viewer.mediaSize.width / Math.max(viewer.mediaSize.height, 1)

        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height * aspect)
        height: width / aspect

        PreviewLogo {
            objectName: "fullScreenLogo"
            anchors.fill: parent
            logo: viewer.logo
            choices: viewer.choices
            mediaSize: viewer.mediaSize
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: viewer.close()
    }

    Item {
        id: keys

        focus: true
        Keys.onEscapePressed: viewer.close()
    }
}
