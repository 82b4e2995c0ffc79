import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One entry of a QuilletMenu: an optional symbol, the label as plain text, and
// the arrow of a submenu; highlighted in the accent's soft fill.
MenuItem {
    id: control
    /// A symbol name of the SymbolIcon map; none when empty.
    property string symbol
    /// A label from outside (a folder's name), shown instead of `text`: the
    /// stock item would read `text` as markup, so it stays empty for such
    /// labels, and the shown copy is cut before layout.
    property string label

    Accessible.name: label !== "" ? label : text

    // Hidden entries take no room.
    height: visible ? implicitHeight : 0
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: QuilletTheme.fontBody
    implicitWidth: leftPadding + rightPadding + row.implicitWidth
    opacity: enabled ? 1 : 0.5

    arrow: null
    indicator: null
    contentItem: RowLayout {
        id: row
        spacing: 8
        SymbolIcon {
            visible: control.symbol !== ""
            symbol: control.symbol
            size: QuilletTheme.fontBody
            color: QuilletPalette.textSecondary
        }
        PlainLine {
            Layout.fillWidth: true
            // A long name must not make the menu as wide as the screen.
            Layout.maximumWidth: 420
            fullText: control.label !== "" ? control.label : control.text
            font: control.font
            verticalAlignment: Text.AlignVCenter
        }
        SymbolIcon {
            visible: control.subMenu !== null
            symbol: "chevron.right"
            size: QuilletTheme.fontCaption
            color: QuilletPalette.textMuted
        }
    }
    background: Rectangle {
        implicitHeight: 28
        radius: QuilletTheme.radiusSm - 2
        color: control.highlighted ? QuilletPalette.accentSoft : "transparent"
    }
}
