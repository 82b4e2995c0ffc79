import QtQuick
import QtQuick.Controls.Basic
import Quillet

// Flips the window between light and dark and stores the choice.
ToolButton {
    id: toggle
    readonly property string hint: Appearance.dark ? "Switch to light mode" : "Switch to dark mode"
    readonly property string symbol: Appearance.dark ? "sun.max.fill" : "moon.fill"

    implicitWidth: 32
    implicitHeight: 32
    hoverEnabled: true
    PlainToolTip { visible: toggle.hovered; delay: 600; label: toggle.hint }
    Accessible.name: hint
    onClicked: Appearance.toggle()

    contentItem: SymbolIcon {
        symbol: toggle.symbol
        size: 16
        color: QuilletPalette.textSecondary
    }
    background: Rectangle {
        radius: QuilletTheme.radiusSm
        color: toggle.hovered ? QuilletPalette.surfaceMuted : "transparent"
    }
    FocusRing {}
}
