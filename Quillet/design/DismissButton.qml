import QtQuick
import QtQuick.Controls.Basic
import Quillet

// The small "xmark" button that closes a banner row.
ToolButton {
    implicitWidth: 24
    implicitHeight: 24
    Accessible.name: "Dismiss"
    contentItem: SymbolIcon {
        symbol: "xmark"
        size: 11
        color: QuilletPalette.textMuted
    }
    background: Item {}
}
