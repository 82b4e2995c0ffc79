import QtQuick
import QtQuick.Layouts
import Quillet

// A symbol at the top of a wrapped line of text, both in the label's tint
// (the symbol may have its own).
RowLayout {
    id: label
    property string symbol
    property string text
    property color tint: QuilletPalette.textSecondary
    property color iconTint: tint
    property int pixelSize: QuilletTheme.fontCaption

    spacing: 6

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: label.symbol
        size: label.pixelSize + 2
        color: label.iconTint
    }
    Text {
        Layout.fillWidth: true
        text: label.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: label.pixelSize
        color: label.tint
    }
}
