pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Velumen

// A library item alone on a whole screen, with the shade, as a projector will show it.
// Escape or a click leaves.
Window {
    id: viewer

    required property real shade
    // The item shown, as the studio's selectedItem; empty when none.
    property var item: ({})

    title: item.title ?? ""
    color: "black"
    flags: Qt.Window | Qt.FramelessWindowHint

    function showOn(target, shown) {
        item = shown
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
        visible: viewer.visible && viewer.item.moving === false
        source: visible ? (viewer.item.fileUrl ?? "") : ""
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
        player: viewer.visible && viewer.item.moving === true ? Studio.player : null
    }

    Rectangle {
        objectName: "fullScreenShade"
        anchors.fill: parent
        color: "black"
        opacity: viewer.shade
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
