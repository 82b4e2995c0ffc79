import QtQuick
import QtQuick.Layouts
import Quillet

// One card of the settings column: a header with its symbol, then the
// section's content stacked below with the card's own spacing.
SoftCard {
    id: card
    property string title
    property string systemImage
    property real contentSpacing: 12
    default property alias content: column.data

    Layout.fillWidth: true
    padding: 16
    cornerRadius: 28

    ColumnLayout {
        id: column
        width: card.availableWidth
        spacing: card.contentSpacing

        SectionLabel {
            title: card.title
            systemImage: card.systemImage
        }
    }
}
