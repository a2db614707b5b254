pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// Asks before backgrounds go to the Trash. Opens as a deletion awaits an answer: one item as
// { itemId, title }, several as { itemIds }.
Alert {
    id: alert

    required property var deletion
    signal deleteRequested(var itemIds)

    readonly property int count: deletion?.itemIds?.length ?? 1

    objectName: "deleteAlert"
    title: count > 1 ? "Delete " + count + " backgrounds?" : "Delete background?"
    message: deletion === null ? ""
             : count > 1 ? "Remove " + count + " backgrounds from your library? Their files will be moved to the Trash. Exported copies are kept."
             : "Remove \"" + deletion.title + "\" from your library? Its file will be moved to the Trash. Exported copies are kept."
    acceptText: "Move to Trash"
    rejectText: "Cancel"
    destructive: true
    onDeletionChanged: if (deletion !== null) open()
    onAccepted: if (deletion !== null) deleteRequested(deletion.itemIds ?? [deletion.itemId])
}
