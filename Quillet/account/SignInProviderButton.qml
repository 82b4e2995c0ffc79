import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The look of the "Continue with …" buttons: a bordered, large button whose
// label (a mark and the text) spans its whole width.
Button {
    id: control
    // The mark drawn before the text.
    property Component mark

    implicitHeight: 40
    hoverEnabled: true
    Accessible.name: text
    FocusRing {}
    font.pixelSize: QuilletTheme.fontBody
    font.weight: Font.DemiBold

    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Loader {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            sourceComponent: control.mark
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: QuilletPalette.textPrimary
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: QuilletTheme.radiusMd
        color: control.down ? QuilletPalette.border
             : control.hovered ? QuilletPalette.surfaceMuted : QuilletPalette.surfaceRaised
        border.color: QuilletPalette.borderStrong
        border.width: 1
    }
}
