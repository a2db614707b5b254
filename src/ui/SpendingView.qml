pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velumen

// What the paid requests have cost, by provider, this month and in all; the monthly limit;
// and the CSV for whoever pays the bills. Emits `done()` to be closed.
ThemedPane {
    id: view

    required property Spending spending

    signal done()

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: "Spending"
    Keys.onReturnPressed: done()
    Keys.onEnterPressed: done()

    implicitWidth: Theme.keysSheetWidth
    padding: Theme.keysSheetMargin
    background: Rectangle { color: Theme.windowBackground }

    contentItem: ColumnLayout {
        spacing: Theme.keysSheetSpacing

        Label {
            textFormat: Text.PlainText
            text: "Spending"
            font.pixelSize: Theme.title2Size
            font.bold: true
        }

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Every paid request this library sent, at the prices of Velumen's price table. Requests that failed or were stopped after they were sent count too: the provider may still bill them. The provider's own billing page is the final word."
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        GridLayout {
            objectName: "spendingTable"
            columns: 3
            columnSpacing: Theme.controlSpacing * 3
            rowSpacing: Theme.controlSpacing

            Label { textFormat: Text.PlainText; text: ""; }
            Label { textFormat: Text.PlainText; text: "This month"; font.bold: true }
            Label { textFormat: Text.PlainText; text: "All time"; font.bold: true }

            Repeater {
                model: view.spending.providers

                delegate: Label {
                    id: cell

                    required property var modelData
                    required property int index

                    textFormat: Text.PlainText
                    text: cell.modelData.provider
                    Layout.row: cell.index + 1
                    Layout.column: 0
                }
            }
            Repeater {
                model: view.spending.providers

                delegate: Label {
                    id: monthCell

                    required property var modelData
                    required property int index

                    textFormat: Text.PlainText
                    text: monthCell.modelData.month
                    Layout.row: monthCell.index + 1
                    Layout.column: 1
                }
            }
            Repeater {
                model: view.spending.providers

                delegate: Label {
                    id: allCell

                    required property var modelData
                    required property int index

                    textFormat: Text.PlainText
                    text: allCell.modelData.allTime
                    Layout.row: allCell.index + 1
                    Layout.column: 2
                }
            }

            Label {
                textFormat: Text.PlainText
                text: "Total"
                font.bold: true
                Layout.row: view.spending.providers.length + 1
                Layout.column: 0
            }
            Label {
                objectName: "monthTotal"
                textFormat: Text.PlainText
                text: view.spending.monthTotal
                font.bold: true
                Layout.row: view.spending.providers.length + 1
                Layout.column: 1
            }
            Label {
                objectName: "allTimeTotal"
                textFormat: Text.PlainText
                text: view.spending.allTimeTotal
                font.bold: true
                Layout.row: view.spending.providers.length + 1
                Layout.column: 2
            }
        }

        RowLayout {
            spacing: Theme.controlSpacing

            Switch {
                objectName: "limitSwitch"
                text: "Ask before passing a monthly limit of"
                checked: view.spending.limitEnabled
                onToggled: view.spending.limitEnabled = checked
            }

            SpinBox {
                objectName: "limitField"
                from: 1
                to: 100000
                editable: true
                enabled: view.spending.limitEnabled
                value: Math.round(view.spending.limitDollars)
                textFromValue: value => "$" + value + ".00"
                valueFromText: text => parseInt(text.replace(/[^0-9]/g, ""))
                Accessible.name: "Monthly limit in dollars"
                onValueModified: view.spending.limitDollars = value
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "exportSpendingButton"
                text: "Export spending…"
                enabled: !view.spending.exporting
                onClicked: {
                    exportDialog.selectedFile = exportDialog.currentFolder + "/" + view.spending.exportFilename()
                    exportDialog.open()
                }
            }

            Item { Layout.fillWidth: true }

            Button {
                objectName: "doneButton"
                text: "Done"
                highlighted: true
                onClicked: view.done()
            }
        }
    }

    FileDialog {
        id: exportDialog

        objectName: "spendingExportPanel"
        parentWindow: view.Window.window
        title: "Export spending"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        defaultSuffix: "csv"
        nameFilters: ["Comma-separated values (*.csv)"]
        onAccepted: view.spending.exportCsv(selectedFile)
    }
}
