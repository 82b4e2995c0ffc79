import QtQuick
import QtQuick.Layouts
import Quillet

// A read-only row: the label at the leading edge, the value at the trailing
// edge. The value comes from outside (a name, an address): it is cut before
// layout.
RowLayout {
    id: row
    property string label
    property string value

    Layout.fillWidth: true

    Text {
        text: row.label
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textSecondary
    }
    Text {
        objectName: "value"
        text: PlainText.cut(row.value, PlainText.line)
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        horizontalAlignment: Text.AlignRight
        Layout.fillWidth: true
        font.pixelSize: QuilletTheme.fontCallout
        font.weight: Font.Medium
        color: QuilletPalette.textPrimary
    }
}
