import QtQuick
import Quillet

// One keyword or tag as a small outlined capsule. The word is shown whole: one
// longer than `maximumWidth` wraps inside a chip of that width.
Rectangle {
    id: chip
    property string text
    /// The widest the chip grows; 0 for no bound.
    property real maximumWidth: 0

    // A word is one text item; only a text longer than a line gets the
    // pieces of a LongText, so thousands of chips are made quickly.
    readonly property bool isLong: text.length > PlainText.line
    readonly property real naturalWidth: isLong ? (longLabel.item ? longLabel.item.widest : 0) : shortLabel.implicitWidth
    readonly property real labelWidth: maximumWidth > 20 ? Math.min(naturalWidth, maximumWidth - 20) : naturalWidth
    implicitWidth: Math.ceil(labelWidth) + 20
    implicitHeight: (isLong ? (longLabel.item ? longLabel.item.implicitHeight : 0) : shortLabel.implicitHeight) + 10
    radius: Math.min(height / 2, 14)
    color: QuilletPalette.surfaceMuted
    border.color: QuilletPalette.border
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: PlainText.cut(text, PlainText.line)

    Text {
        id: shortLabel
        objectName: "chipText"
        visible: !chip.isLong
        x: 10
        y: 5
        width: Math.ceil(chip.labelWidth)
        text: chip.isLong ? "" : chip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: QuilletTheme.fontCaption
        font.weight: Font.Medium
        color: QuilletPalette.textSecondary
        Accessible.ignored: true
    }
    Loader {
        id: longLabel
        active: chip.isLong
        x: 10
        y: 5
        width: Math.ceil(chip.labelWidth)
        sourceComponent: LongText {
            objectName: "chipText"
            text: chip.text
            font.pixelSize: QuilletTheme.fontCaption
            font.weight: Font.Medium
            color: QuilletPalette.textSecondary
            Accessible.ignored: true
        }
    }
}
