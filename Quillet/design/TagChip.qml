import QtQuick
import Quillet

// One keyword or tag as a small outlined capsule. The word is shown whole: one
// longer than `maximumWidth` wraps inside a chip of that width.
Rectangle {
    id: chip
    property string text
    /// The widest the chip grows; 0 for no bound.
    property real maximumWidth: 0

    readonly property real labelWidth: maximumWidth > 20 ? Math.min(label.widest, maximumWidth - 20) : label.widest
    implicitWidth: Math.ceil(labelWidth) + 20
    implicitHeight: label.implicitHeight + 10
    radius: Math.min(height / 2, 14)
    color: QuilletPalette.surfaceMuted
    border.color: QuilletPalette.border
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: PlainText.cut(text, PlainText.line)

    LongText {
        id: label
        objectName: "chipText"
        x: 10
        y: 5
        width: Math.ceil(chip.labelWidth)
        text: chip.text
        font.pixelSize: QuilletTheme.fontCaption
        font.weight: Font.Medium
        color: QuilletPalette.textSecondary
        Accessible.ignored: true
    }
}
