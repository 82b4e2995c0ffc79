import QtQuick
import QtQuick.Layouts
import Quillet

// A button's label: a symbol (or a spinner while busy) before the text.
RowLayout {
    id: buttonLabel
    property string symbol
    property string text
    property bool busy: false
    property color tint: QuilletPalette.textPrimary
    property int pixelSize: QuilletTheme.fontBody

    spacing: 6

    Spinner {
        visible: buttonLabel.busy
        color: buttonLabel.tint
    }
    SymbolIcon {
        visible: !buttonLabel.busy && buttonLabel.symbol !== ""
        symbol: buttonLabel.symbol
        size: buttonLabel.pixelSize
        color: buttonLabel.tint
    }
    Text {
        text: buttonLabel.text
        textFormat: Text.PlainText
        font.pixelSize: buttonLabel.pixelSize
        font.weight: Font.Medium
        color: buttonLabel.tint
    }
}
