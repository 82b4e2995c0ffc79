import QtQuick
import QtQuick.Layouts
import Quillet

// One section of a summary's outline: its heading, then its bullets.
ColumnLayout {
    /// A SummaryOutlineSection.
    required property var modelData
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
