import QtQuick
import Quillet

// One direct message: the user's own at the trailing edge in the accent
// colour, everyone else's at the leading edge on the surface colour. Placed
// by hand rather than by a layout: a long thread makes and reuses many.
Item {
    id: bubbleRow
    required property var message
    required property bool isOwn

    implicitHeight: bubble.height

    Rectangle {
        id: bubble
        objectName: "bubble"
        // At least 60 points stay free on the side the bubble leaves open.
        readonly property real maxTextWidth: Math.max(0, bubbleRow.width - 60 - 28)
        x: bubbleRow.isOwn ? bubbleRow.width - width : 0
        width: Math.min(bodyText.implicitWidth, maxTextWidth) + 28
        height: bodyText.implicitHeight + 18
        radius: 14
        color: bubbleRow.isOwn ? QuilletPalette.accent : QuilletPalette.surface
        border.width: bubbleRow.isOwn ? 0 : 1
        border.color: QuilletPalette.border
        LongText {
            id: bodyText
            objectName: "bodyText"
            x: 14
            y: 9
            width: parent.width - 28
            text: bubbleRow.message.body
            font.pixelSize: QuilletTheme.fontBody
            color: bubbleRow.isOwn ? QuilletPalette.onAccent : QuilletPalette.textPrimary
        }
    }
}
