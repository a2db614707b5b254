pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velumen

// Connects the two paid services. Never shows a stored key: it accepts a new one,
// confirms a save and offers removal while a key exists. Emits `done()` to be closed.
ThemedPane {
    id: view

    required property ApiKeys keys

    signal done()
    // The spending sheet was asked for; this sheet closes first.
    signal spendingRequested()

    property string key
    property string videoKey

    // The sheet closes once the keys typed are saved; a failed save keeps it open with its key,
    // so that nothing typed is lost without a word. The Sheet calls this for Escape.
    function finish() { view.keys.finish(key, videoKey) }

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: "Connect your AI accounts"
    // Return finishes as "Done" does, and Escape too: both save what was typed.
    Keys.onReturnPressed: finish()
    Keys.onEnterPressed: finish()
    Keys.onEscapePressed: finish()

    Connections {
        target: view.keys

        function onTypedKeySaved(video) {
            if (video) view.videoKey = ""; else view.key = ""
        }
        function onFinished() { view.done() }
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
            focus: true
            placeholderText: "OpenAI API key"
            echoMode: TextInput.Password
            text: view.key
            Accessible.name: "OpenAI API key"
            onTextChanged: view.key = text
            // Return in a key field saves its key; in an empty one it finishes the sheet.
            Keys.onReturnPressed: event => event.accepted = view.keys.saveTyped(view.key, false)
            Keys.onEnterPressed: event => event.accepted = view.keys.saveTyped(view.key, false)
        }

        RowLayout {
            spacing: Theme.controlSpacing

            Button {
                objectName: "saveOpenAIButton"
                text: "Save OpenAI key"
                enabled: view.key.trim() !== "" && !view.keys.savingOpenAI
                onClicked: view.keys.saveTyped(view.key, false)
            }

            Button {
                objectName: "removeOpenAIButton"
                visible: view.keys.hasKey
                text: "Remove OpenAI key"
                onClicked: removeOpenAIAlert.open()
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
            Accessible.name: "Gemini API key"
            onTextChanged: view.videoKey = text
            Keys.onReturnPressed: event => event.accepted = view.keys.saveTyped(view.videoKey, true)
            Keys.onEnterPressed: event => event.accepted = view.keys.saveTyped(view.videoKey, true)
        }

        RowLayout {
            spacing: Theme.controlSpacing

            Button {
                objectName: "saveGoogleButton"
                text: "Save Google key"
                enabled: view.videoKey.trim() !== "" && !view.keys.savingGoogle
                onClicked: view.keys.saveTyped(view.videoKey, true)
            }

            Button {
                objectName: "removeGoogleButton"
                visible: view.keys.hasVideoKey
                text: "Remove Google key"
                onClicked: removeGoogleAlert.open()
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
                text: view.keys.confirmation
                color: Theme.mint
            }

            Item { Layout.fillWidth: true }

            Button {
                objectName: "spendingButton"
                text: "Spending…"
                // Keys typed and not yet saved are saved, as Done would.
                onClicked: {
                    view.saveOpenAI()
                    view.saveGoogle()
                    view.spendingRequested()
                }
            }

            Button {
                objectName: "doneButton"
                text: "Done"
                highlighted: true
                onClicked: view.finish()
            }
        }
    }

    // A stored key may exist nowhere else: OpenAI shows a new key only once.
    Alert {
        id: removeOpenAIAlert

        objectName: "removeOpenAIAlert"
        title: "Remove OpenAI key?"
        message: "The key is deleted from your keyring. OpenAI shows a key only once, so keep a copy if you want to use it again."
        acceptText: "Remove key"
        rejectText: "Cancel"
        destructive: true
        onAccepted: view.keys.save("", false)
    }

    Alert {
        id: removeGoogleAlert

        objectName: "removeGoogleAlert"
        title: "Remove Google key?"
        message: "The key is deleted from your keyring. You can copy it again from Google AI Studio."
        acceptText: "Remove key"
        rejectText: "Cancel"
        destructive: true
        onAccepted: view.keys.save("", true)
    }
}
