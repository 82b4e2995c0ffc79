import QtQuick
import QtQuick.Controls.Basic
import Quillet

// The overall sentiment of a conversation as a small tinted capsule; its
// notes show on hover.
Rectangle {
    id: badge
    /// A SummarySentiment value.
    required property var sentiment
    readonly property color tint: QuilletPalette[ContentFormat.sentimentRole(sentiment.overall)]

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    Text {
        id: label
        objectName: "sentimentText"
        anchors.centerIn: parent
        text: ContentFormat.capitalized(PlainText.cut(badge.sentiment.overall, PlainText.line))
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCaption2
        font.weight: Font.DemiBold
        color: badge.tint
    }
    HoverHandler { id: hover }
    // The notes come from the service: shown as plain text, never as markup.
    PlainToolTip {
        id: notesTip
        objectName: "sentimentNotes"
        visible: hover.hovered && badge.sentiment.notes !== ""
        label: badge.sentiment.notes
    }
}
