import QtQuick
import Quillet

// One keyword or tag as a small outlined capsule.
Rectangle {
    id: chip
    property string text

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: QuilletPalette.surfaceMuted
    border.color: QuilletPalette.border
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCaption
        font.weight: Font.Medium
        color: QuilletPalette.textSecondary
        Accessible.ignored: true
    }
}
