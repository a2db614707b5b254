pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velumen

// Asks before a press that would pass the monthly limit; Cancel, the default, sends nothing.
Alert {
    id: alert

    required property Spending spending
    // Set once the user chose, so that closing does not answer twice.
    property bool answered: false

    objectName: "spendingLimitAlert"
    title: "Monthly spending limit"
    message: spending.question
    acceptText: "Send anyway"
    rejectText: "Cancel"
    // Return and Escape choose Cancel.
    destructive: true
    onAboutToShow: answered = false
    onAccepted: {
        answered = true
        spending.answer(true)
    }
    onRejected: {
        answered = true
        spending.answer(false)
    }
    onClosed: {
        if (!answered)
            spending.answer(false)
    }

    Connections {
        target: alert.spending
        function onQuestionChanged() {
            if (alert.spending.question !== "" && !alert.visible)
                alert.open()
        }
    }
}
