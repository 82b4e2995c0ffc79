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
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 3
                    LongText {
                        objectName: "outlineHeading"
                        Layout.fillWidth: true
                        text: modelData.heading
                        font.pixelSize: QuilletTheme.fontCallout
                        font.weight: Font.DemiBold
                        color: QuilletPalette.textPrimary
                    }
                    Repeater {
                        model: modelData.bullets
                        delegate: RowLayout {
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Layout.alignment: Qt.AlignTop
                                text: "\u00B7"
                                font.pixelSize: QuilletTheme.fontCallout
                                color: QuilletPalette.accent
                            }
                            LongText {
                                objectName: "outlineBullet"
                                Layout.fillWidth: true
                                text: modelData
                                font.pixelSize: QuilletTheme.fontCallout
                                color: QuilletPalette.textSecondary
                            }
                        }
                    }
                }
            }
        }
    }
}
