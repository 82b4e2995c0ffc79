import QtQuick
import QtQuick.Controls.Basic
import Quillet

// A borderless text button in caption size: row actions and inline links.
// Underlined while hovered or focused, dimmed while pressed.
AbstractButton {
    id: control
    property color textColor: QuilletPalette.accent
    property int pixelSize: QuilletTheme.fontCaption

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 2
    font.pixelSize: pixelSize
    font.weight: Font.Medium
    opacity: enabled ? (down ? 0.6 : 1) : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: control.font.pixelSize
        font.weight: control.font.weight
        font.underline: control.hovered || control.visualFocus
        color: control.textColor
    }
    background: Item {}
    Keys.onReturnPressed: clicked()
    FocusRing { cornerRadius: 4 }
}
