import QtQuick
import QtQuick.Layouts
import Quillet

// The two-line label of a settings toggle: the title above a muted detail.
ColumnLayout {
    id: label
    property string title
    property string detail

    spacing: 2

    Text {
        Layout.fillWidth: true
        text: label.title
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textPrimary
    }
    Text {
        Layout.fillWidth: true
        visible: label.detail !== ""
        text: label.detail
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.textMuted
    }
}
