import QtQuick
import QtQuick.Layouts
import Quillet

// One direct message: the user's own at the trailing edge in the accent
// colour, everyone else's at the leading edge on the surface colour.
RowLayout {
    id: bubbleRow
    required property var message
    required property bool isOwn

    Item {
        visible: bubbleRow.isOwn
        Layout.fillWidth: true
        Layout.minimumWidth: 60
    }
    Rectangle {
        objectName: "bubble"
        readonly property real maxTextWidth: Math.max(0, bubbleRow.width - 60 - 28)
        implicitWidth: Math.min(bodyText.implicitWidth, maxTextWidth) + 28
        implicitHeight: bodyText.implicitHeight + 18
        Layout.preferredWidth: implicitWidth
        radius: 14
        color: bubbleRow.isOwn ? QuilletPalette.accent : QuilletPalette.surface
        border.width: bubbleRow.isOwn ? 0 : 1
        border.color: QuilletPalette.border
        Text {
            id: bodyText
            objectName: "bodyText"
            x: 14
            y: 9
            width: parent.width - 28
            text: PlainText.cut(bubbleRow.message.body, PlainText.passage)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontBody
            color: bubbleRow.isOwn ? QuilletPalette.onAccent : QuilletPalette.textPrimary
        }
    }
    Item {
        visible: !bubbleRow.isOwn
        Layout.fillWidth: true
        Layout.minimumWidth: 60
    }
}
