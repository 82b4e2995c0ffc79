import QtQuick
import QtQuick.Controls.Basic
import Quillet

// A button drawn as a link: its text alone, in `tint`, named by that text.
Button {
    id: link
    property color tint: QuilletPalette.accent
    property int pixelSize: QuilletTheme.fontCaption
    property int weight: Font.DemiBold

    flat: true
    padding: 0
    Accessible.name: text
    contentItem: Text {
        text: link.text
        textFormat: Text.PlainText
        font.pixelSize: link.pixelSize
        font.weight: link.weight
        color: link.tint
        opacity: link.enabled ? 1 : 0.5
    }
    background: Item {}
    FocusRing { cornerRadius: 4 }
}
