pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// The export's size, repeat and codec, beside the shade that the export also takes. The
// choices and their checks are the studio's; this only shows them.
ColumnLayout {
    id: panel

    required property ExportChoices choices
    required property bool moving

    spacing: Theme.controlSpacing

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.rowSpacing

        Label {
            textFormat: Text.PlainText
            text: "Export size"
            color: Theme.secondaryText
        }

        ComboBox {
            objectName: "exportSizePicker"
            Layout.fillWidth: true
            model: panel.choices.sizeLabels
            currentIndex: panel.choices.sizeIndex
            Accessible.name: "Export size"
            onActivated: index => panel.choices.sizeIndex = index
        }
    }

    RowLayout {
        objectName: "customSizeRow"
        visible: panel.choices.sizeIndex === panel.choices.customIndex
        Layout.fillWidth: true
        spacing: Theme.controlSpacing

        SpinBox {
            objectName: "customWidth"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            // Pixels, written without a thousands separator.
            textFromValue: value => String(value)
            valueFromText: text => parseInt(text)
            from: 2
            to: 99998
            stepSize: 2
            editable: true
            value: panel.choices.customWidth
            Accessible.name: "Custom width"
            onValueModified: panel.choices.customWidth = value
        }

        Label {
            textFormat: Text.PlainText
            text: "×"
        }

        SpinBox {
            objectName: "customHeight"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            // Pixels, written without a thousands separator.
            textFromValue: value => String(value)
            valueFromText: text => parseInt(text)
            from: 2
            to: 99998
            stepSize: 2
            editable: true
            value: panel.choices.customHeight
            Accessible.name: "Custom height"
            onValueModified: panel.choices.customHeight = value
        }
    }

    RowLayout {
        visible: panel.moving
        Layout.fillWidth: true
        spacing: Theme.controlSpacing

        CheckBox {
            objectName: "repeatSwitch"
            text: "Repeat to at least"
            checked: panel.choices.repeating
            onToggled: panel.choices.repeating = checked
        }

        // 15, 30 or 60 from the list, or any number typed.
        ComboBox {
            objectName: "repeatSeconds"
            enabled: panel.choices.repeating
            editable: true
            model: panel.choices.repeatPresets
            implicitWidth: 90
            validator: IntValidator { bottom: 1; top: panel.choices.longestRepeat }
            Accessible.name: "Repeat to at least, in seconds"
            Component.onCompleted: editText = panel.choices.repeatSeconds
            onActivated: index => panel.choices.repeatSeconds = valueAt(index)
            onAccepted: panel.choices.repeatSeconds = parseInt(editText)
            onActiveFocusChanged: if (!activeFocus && acceptableInput) panel.choices.repeatSeconds = parseInt(editText)
        }

        Label {
            textFormat: Text.PlainText
            text: "seconds"
        }
    }

    RowLayout {
        visible: panel.moving
        Layout.fillWidth: true
        spacing: Theme.rowSpacing

        Label {
            textFormat: Text.PlainText
            text: "Codec"
            color: Theme.secondaryText
        }

        ComboBox {
            objectName: "codecPicker"
            Layout.fillWidth: true
            model: panel.choices.codecLabels
            currentIndex: panel.choices.codecIndex
            Accessible.name: "Codec"
            onActivated: index => panel.choices.codecIndex = index
        }
    }

    Label {
        objectName: "exportProblem"
        visible: text !== ""
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: panel.choices.problem
        color: Theme.destructive
        wrapMode: Text.WordWrap
    }
}
