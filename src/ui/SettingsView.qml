pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// Connects the two paid services. Never shows a stored key: it accepts a new one,
// confirms a save and offers removal while a key exists. Emits `done()` to be closed.
ThemedPane {
    id: view

    signal done()

    property string key
    property string videoKey
    property string saved

    // The key store may first ask the user to unlock it; the sheet waits for the outcome.
    property bool savingOpenAI: false
    property bool savingGoogle: false

    function saveOpenAI() {
        savingOpenAI = true
        Studio.keys.save(key, false)
    }

    function saveGoogle() {
        savingGoogle = true
        Studio.keys.save(videoKey, true)
    }

    Connections {
        target: Studio.keys

        function onSaveFinished(video, succeeded) {
            if (video && view.savingGoogle) {
                view.savingGoogle = false
                if (succeeded) {
                    view.videoKey = ""
                    view.saved = "Google key saved."
                }
            } else if (!video && view.savingOpenAI) {
                view.savingOpenAI = false
                if (succeeded) {
                    view.key = ""
                    view.saved = "OpenAI key saved."
                }
            }
        }
    }

    implicitWidth: Theme.keysSheetWidth
    padding: Theme.keysSheetMargin
    background: Rectangle { color: Theme.windowBackground }

    contentItem: ColumnLayout {
        spacing: Theme.keysSheetSpacing

        RowLayout {
            spacing: Theme.controlSpacing

            Symbol {
                symbol: "key"
                size: Theme.title2Size
                color: Theme.text
            }

            Label {
                textFormat: Text.PlainText
                text: "Connect your AI accounts"
                font.pixelSize: Theme.title2Size
                font.bold: true
            }
        }

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Keys are stored separately in your desktop keyring (Secret Service). Your OpenAI key goes only to OpenAI; your Gemini key goes only to Google's API."
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        Label {
            textFormat: Text.PlainText
            text: "Still backgrounds · OpenAI"
            font.pixelSize: Theme.headlineSize
            font.bold: true
        }

        TextField {
            objectName: "openAIKeyField"
            Layout.fillWidth: true
            placeholderText: "OpenAI API key"
            echoMode: TextInput.Password
            text: view.key
            onTextChanged: view.key = text
        }

        RowLayout {
            spacing: Theme.controlSpacing

            Button {
                objectName: "saveOpenAIButton"
                text: "Save OpenAI key"
                enabled: view.key.trim() !== "" && !view.savingOpenAI
                onClicked: view.saveOpenAI()
            }

            Button {
                objectName: "removeOpenAIButton"
                visible: Studio.keys.hasKey
                text: "Remove OpenAI key"
                onClicked: Studio.keys.save("", false)
            }
        }

        LinkButton {
            text: "Manage OpenAI keys"
            url: Constants.openAIKeysPage
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: Theme.strokeWidth
            color: Theme.divider
        }

        Label {
            textFormat: Text.PlainText
            text: "Natural motion · Google Gemini Omni Flash"
            font.pixelSize: Theme.headlineSize
            font.bold: true
        }

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Create a Gemini API key in Google AI Studio and enable paid API billing for its project. A Gemini app subscription does not replace API billing."
            font.pixelSize: Theme.calloutSize
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        TextField {
            objectName: "googleKeyField"
            Layout.fillWidth: true
            placeholderText: "Gemini API key"
            echoMode: TextInput.Password
            text: view.videoKey
            onTextChanged: view.videoKey = text
        }

        RowLayout {
            spacing: Theme.controlSpacing

            Button {
                objectName: "saveGoogleButton"
                text: "Save Google key"
                enabled: view.videoKey.trim() !== "" && !view.savingGoogle
                onClicked: view.saveGoogle()
            }

            Button {
                objectName: "removeGoogleButton"
                visible: Studio.keys.hasVideoKey
                text: "Remove Google key"
                onClicked: Studio.keys.save("", true)
            }
        }

        LinkButton {
            text: "Get a Gemini API key"
            url: Constants.googleKeysPage
        }

        LinkButton {
            text: "Google video API pricing"
            url: Constants.geminiPricingPage
        }

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Generate motion submits your scene to Google. Animate selected still also uploads that image. No paid request runs at startup. Stop waiting stops polling, not the server job."
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.fillWidth: true

            Label {
                textFormat: Text.PlainText
                objectName: "savedText"
                text: view.saved
                color: Theme.mint
            }

            Item { Layout.fillWidth: true }

            Button {
                objectName: "doneButton"
                text: "Done"
                onClicked: view.done()
            }
        }
    }
}
