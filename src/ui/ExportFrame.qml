pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// While an export shape is chosen, the part of the picture it keeps: the rest dimmed, the kept
// frame outlined. Where the frame lies is the studio's arithmetic, the export's own.
Item {
    id: overlay

    required property ExportChoices choices
    // The picture's own size, which the preview fits into this item.
    required property size source

    readonly property rect kept: choices.keptRect(Qt.size(width, height), source, choices.shape)
    readonly property bool active: choices.shape.width > 0 && kept.width > 0

    Repeater {
        // Above, below, left and right of the kept frame.
        model: [Qt.rect(0, 0, overlay.width, overlay.kept.y),
                Qt.rect(0, overlay.kept.y + overlay.kept.height, overlay.width, overlay.height - overlay.kept.y - overlay.kept.height),
                Qt.rect(0, overlay.kept.y, overlay.kept.x, overlay.kept.height),
                Qt.rect(overlay.kept.x + overlay.kept.width, overlay.kept.y, overlay.width - overlay.kept.x - overlay.kept.width, overlay.kept.height)]

        delegate: Rectangle {
            required property rect modelData

            x: modelData.x
            y: modelData.y
            width: Math.max(0, modelData.width)
            height: Math.max(0, modelData.height)
            color: Theme.exportFrameOutside
        }
    }

    Rectangle {
        objectName: "exportFrame"
        x: overlay.kept.x
        y: overlay.kept.y
        width: overlay.kept.width
        height: overlay.kept.height
        color: "transparent"
        border.width: Theme.strokeWidth
        border.color: Theme.exportFrameStroke
    }
}
