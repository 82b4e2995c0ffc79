import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// A secondary action: a raised outlined capsule, muted while pressed and at
// half opacity while disabled.
Button {
    id: control
    property bool fullWidth: false

    Layout.fillWidth: fullWidth
    leftPadding: 16
    rightPadding: 16
    topPadding: 9
    bottomPadding: 9
    font.pixelSize: QuilletTheme.fontBody
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.5
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        // Labels can carry names from the service: never read as markup.
        textFormat: Text.PlainText
        font: control.font
        color: QuilletPalette.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 34
        radius: height / 2
        color: control.down ? QuilletPalette.surfaceMuted : QuilletPalette.surfaceRaised
        border.color: QuilletPalette.border
        border.width: 1
    }
    FocusRing { cornerRadius: control.height / 2 }
}
