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
    // The spending sheet was asked for; this sheet closes first.
    signal spendingRequested()

    property string key
    property string videoKey
    property string saved

    // The key store may first ask the user to unlock it; the sheet waits for the outcome.
    property bool savingOpenAI: false
    property bool savingGoogle: false
    // Finishing waits for the saves of keys typed and not yet saved; a failed one keeps the
    // sheet open with its key, so that nothing typed is lost without a word.
    property bool finishing: false
    property bool finishFailed: false

    function saveOpenAI() {
        if (key.trim() !== "" && !savingOpenAI) {
            savingOpenAI = true
            Studio.keys.save(key, false)
        }
    }

    function saveGoogle() {
        if (videoKey.trim() !== "" && !savingGoogle) {
            savingGoogle = true
            Studio.keys.save(videoKey, true)
        }
    }

    // Return in a key field saves its key; in an empty one it finishes the sheet.
    function saveOnReturn(event, video) {
        event.accepted = (video ? videoKey : key).trim() !== ""
        if (video)
            saveGoogle()
        else
            saveOpenAI()
    }

    function finish() {
        saveOpenAI()
        saveGoogle()
        finishing = true
        finishFailed = false
        finishIfSaved()
    }

    function finishIfSaved() {
        if (!finishing || savingOpenAI || savingGoogle)
            return
        finishing = false
        if (!finishFailed)
            done()
    }

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: "Connect your AI accounts"
    // Return finishes as "Done" does, and Escape too: both save what was typed.
    Keys.onReturnPressed: finish()
    Keys.onEnterPressed: finish()
    Keys.onEscapePressed: finish()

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
            } else {
                return
            }
            if (!succeeded)
                view.finishFailed = true
            view.finishIfSaved()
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
            focus: true
            placeholderText: "OpenAI API key"
            echoMode: TextInput.Password
            text: view.key
            Accessible.name: "OpenAI API key"
            onTextChanged: view.key = text
            Keys.onReturnPressed: event => view.saveOnReturn(event, false)
            Keys.onEnterPressed: event => view.saveOnReturn(event, false)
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
            Keys.onReturnPressed: event => view.saveOnReturn(event, true)
            Keys.onEnterPressed: event => view.saveOnReturn(event, true)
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
                text: view.saved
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
        onAccepted: Studio.keys.save("", false)
    }

    Alert {
        id: removeGoogleAlert

        objectName: "removeGoogleAlert"
        title: "Remove Google key?"
        message: "The key is deleted from your keyring. You can copy it again from Google AI Studio."
        acceptText: "Remove key"
        rejectText: "Cancel"
        destructive: true
        onAccepted: Studio.keys.save("", true)
    }
}
