pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// The studio's error, shown as it arises; an error present before the view is in a window is
// shown once it is.
Alert {
    id: alert

    required property string error
    // Closing it is what clears the error.
    signal dismissed()

    // The alert has a parent, the window's overlay, only once the view is in a window.
    function showIfAny() {
        if (error !== "" && !visible && parent !== null)
            open()
    }

    objectName: "errorAlert"
    title: "Velumen"
    message: error
    onErrorChanged: showIfAny()
    onParentChanged: showIfAny()
    Component.onCompleted: showIfAny()
    onClosed: dismissed()
}
