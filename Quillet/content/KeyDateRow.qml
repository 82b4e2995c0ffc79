import QtQuick
import QtQuick.Layouts
import Quillet

// One key date: its icon, its label and the date as the summary words it.
RowLayout {
    required property var modelData
    spacing: 10
    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: "calendar"
        color: QuilletPalette.accent
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1
        LongText {
            objectName: "keyDateLabel"
            Layout.fillWidth: true
            text: modelData.label
            font.pixelSize: QuilletTheme.fontCallout
            font.weight: Font.Medium
            color: QuilletPalette.textPrimary
        }
        LongText {
            objectName: "keyDateText"
            Layout.fillWidth: true
            text: modelData.dateText
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
    }
}
