import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The main action of a screen: a filled accent capsule (or `tint`), dimmed to
// 85 % while pressed and to half opacity while disabled. `fullWidth` lets a
// layout stretch it; `symbol` puts an icon before the label.
Button {
    id: control
    property bool fullWidth: false
    property color tint: "transparent"
    /// A symbol shown before the label; none when empty.
    property string symbol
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
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        id: label
        // Room for the symbol; the label centres in what is left.
        readonly property real symbolSpace: control.symbol !== "" ? control.font.pixelSize + 6 : 0
        leftPadding: symbolSpace
        text: control.text
        // Labels can carry names from the service: never read as markup.
        textFormat: Text.PlainText
        font: control.font
        color: QuilletPalette.onAccent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight

        SymbolIcon {
            visible: control.symbol !== ""
            x: Math.max(0, (label.width - label.symbolSpace - label.contentWidth) / 2)
            anchors.verticalCenter: parent.verticalCenter
            symbol: control.symbol
            size: control.font.pixelSize
            color: QuilletPalette.onAccent
        }
    }
    background: Rectangle {
        implicitHeight: 36
        radius: height / 2
        color: control.down ? Qt.rgba(control.fill.r, control.fill.g, control.fill.b, 0.85) : control.fill
    }
    FocusRing { cornerRadius: control.height / 2 }
}
