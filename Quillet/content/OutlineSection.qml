import QtQuick
import QtQuick.Layouts
import Quillet

// The outline card: each section's heading with its bullets.
SoftCard {
    id: card
    /// SummaryOutlineSection values, in order.
    property var sections: []

    cornerRadius: 28

    ColumnLayout {
        width: card.availableWidth
        spacing: 12
        SectionLabel { title: "Outline"; systemImage: "list.bullet.rectangle" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: card.sections
                delegate: OutlineEntry {
                    Layout.fillWidth: true
                }
            }
        }
    }
}
