import QtQuick
import QtQuick.Controls.Basic
import Quillet

// The shared text field: a rounded surface whose outline turns to the accent
// while the field has keyboard focus. It keeps whatever is typed or pasted
// whole: the control's own limit (32,767 characters) would cut a long paste
// without a word.
TextField {
    id: field
    maximumLength: 2147483647
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    font.pixelSize: QuilletTheme.fontBody
    color: QuilletPalette.textPrimary
    placeholderTextColor: QuilletPalette.textMuted
    selectionColor: QuilletPalette.accent
    selectedTextColor: QuilletPalette.onAccent
    // A field with no label of its own is named by what its placeholder asks for.
    Accessible.name: placeholderText

    background: Rectangle {
        implicitWidth: 200
        radius: QuilletTheme.radiusMd
        color: QuilletPalette.surface
        border.color: field.activeFocus ? QuilletPalette.accent : QuilletPalette.border
        border.width: field.activeFocus ? 1.5 : 1
    }
}
