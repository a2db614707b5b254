pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// A labelled pop-up menu. `options` holds { label, value } entries; a `value` matching
// none of them shows no entry selected.
RowLayout {
    id: picker

    property string label
    property var options: []
    property var value
    signal activated(var value)

    spacing: Theme.controlSpacing

    Label {
        textFormat: Text.PlainText
        text: picker.label
        visible: text !== ""
    }

    ComboBox {
        id: box

        objectName: "comboBox"
        Layout.fillWidth: true
        model: picker.options
        textRole: "label"
        valueRole: "value"
        // Depends on count too, so that it is found again once the entries exist.
        currentIndex: count > 0 ? indexOfValue(picker.value) : -1
        Accessible.name: picker.label
        onActivated: picker.activated(currentValue)
    }
}
