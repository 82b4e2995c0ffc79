import QtQuick
import QtQuick.Layouts
import Quillet

// The header above a group of content: an optional accent symbol, then the title.
RowLayout {
    id: label
    property string title
    property string systemImage

    spacing: 8

    SymbolIcon {
        visible: label.systemImage !== ""
        symbol: label.systemImage
        size: QuilletTheme.fontHeadline + 2
        color: QuilletPalette.accent
    }
    Text {
        text: label.title
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontHeadline
        font.weight: Font.DemiBold
        color: QuilletPalette.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: label.title
    }
}
