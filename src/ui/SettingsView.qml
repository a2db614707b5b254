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

    readonly property url openAIKeysPage: "https://platform.openai.com/api-keys"
    readonly property url geminiKeyPage: "https://aistudio.google.com/app/apikey"
    readonly property url geminiPricingPage: "https://ai.google.dev/gemini-api/docs/pricing"

    function saveOpenAI() {
        Studio.saveKey(key, false)
        if (Studio.error === "") {
            key = ""
            saved = "OpenAI key saved."
        }
    }

    function saveGoogle() {
        Studio.saveKey(videoKey, true)
        if (Studio.error === "") {
            videoKey = ""
            saved = "Google key saved."
        }
    }

    implicitWidth: Theme.keysSheetWidth
    padding: Theme.keysSheetMargin
    background: Rectangle { color: Theme.windowBackground }

    contentItem: ColumnLayout {
        spacing: Theme.keysSheetSpacing

        RowLayout {
            spacing: 8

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
            text: "Keys are stored separately in macOS Keychain. Your OpenAI key goes only to OpenAI; your Gemini key goes only to Google's API."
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
            spacing: 8

            Button {
                objectName: "saveOpenAIButton"
                text: "Save OpenAI key"
                enabled: view.key.trim() !== ""
                onClicked: view.saveOpenAI()
            }

            Button {
                objectName: "removeOpenAIButton"
                visible: Studio.hasKey
                text: "Remove OpenAI key"
                onClicked: Studio.saveKey("", false)
            }
        }

        LinkButton {
            text: "Manage OpenAI keys"
            url: view.openAIKeysPage
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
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
            spacing: 8

            Button {
                objectName: "saveGoogleButton"
                text: "Save Google key"
                enabled: view.videoKey.trim() !== ""
                onClicked: view.saveGoogle()
            }

            Button {
                objectName: "removeGoogleButton"
                visible: Studio.hasVideoKey
                text: "Remove Google key"
                onClicked: Studio.saveKey("", true)
            }
        }

        LinkButton {
            text: "Get a Gemini API key"
            url: view.geminiKeyPage
        }

        LinkButton {
            text: "Google video API pricing"
            url: view.geminiPricingPage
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
