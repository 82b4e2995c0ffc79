import QtQuick
import QtQuick.Controls.Basic
import Quillet

// A borderless symbol button of the player card, dimmed while disabled.
AbstractButton {
    id: button
    property string symbol
    property real iconSize: 18
    property color iconColor: QuilletPalette.textSecondary
    /// Accessibility name.
    property string label
    /// Hover text; none when empty.
    property string tip

    implicitWidth: iconSize + 4
    implicitHeight: iconSize + 4
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: label
    HoverTip { control: button; label: button.tip }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    contentItem: SymbolIcon {
        symbol: button.symbol
        size: button.iconSize
        color: button.iconColor
    }
    FocusRing { cornerRadius: button.height / 2 }
}
