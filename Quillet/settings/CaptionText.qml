import QtQuick
import QtQuick.Layouts
import Quillet

// A settings card's small print: muted caption-size text, wrapped at the card's width.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.pixelSize: QuilletTheme.fontCaption
    color: QuilletPalette.textMuted
}
