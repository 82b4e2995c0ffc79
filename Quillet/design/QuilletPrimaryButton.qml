import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The main action of a screen: a filled accent capsule (or `tint`), dimmed to
// 85 % while pressed and to half opacity while disabled. `fullWidth` lets a
// layout stretch it.
Button {
    id: control
    property bool fullWidth: false
    property color tint: "transparent"
    readonly property color fill: tint.a > 0 ? tint : QuilletPalette.accent

    Layout.fillWidth: fullWidth
    leftPadding: 18
    rightPadding: 18
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: QuilletTheme.fontBody
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : 0.5
    hoverEnabled: true

    contentItem: Text {
        text: control.text
        font: control.font
        color: QuilletPalette.onAccent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 36
        radius: height / 2
        color: control.down ? Qt.rgba(control.fill.r, control.fill.g, control.fill.b, 0.85) : control.fill
    }
}
