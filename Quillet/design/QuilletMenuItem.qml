import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillet

// One entry of a QuilletMenu: an optional symbol or icon, the label as plain
// text, and the arrow of a submenu; highlighted in the accent's soft fill.
MenuItem {
    id: control
    /// A symbol name of the SymbolIcon map; none when empty.
    property string symbol
    /// An icon of another application: a file's absolute path or a name of
    /// the desktop's icon theme; none when empty. Drawn in its own colours.
    property string iconPath
    /// A label from outside (a folder's name), shown instead of `text`: the
    /// stock item would read `text` as markup, so it stays empty for such
    /// labels, and the shown copy is cut before layout.
    property string label
    /// The entry destroys or withdraws something: drawn in the danger colour.
    property bool destructive: false

    Accessible.name: label !== "" ? label : text
    FocusRing { gap: 0 }
    // `checked` marks the current choice of a menu that picks one; such an
    // entry need not be checkable, so choosing it leaves the mark to the binding.
    Accessible.checked: checked

    // Hidden entries take no room.
    height: visible ? implicitHeight : 0
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: QuilletTheme.fontBody
    implicitWidth: leftPadding + rightPadding + row.implicitWidth
    // The row's width is worked out only once it is laid out, which a closed
    // menu is not: an entry that grew meanwhile (a shortcut named later)
    // widens its menu once it shows.
    onImplicitWidthChanged: if (menu && menu.visible && typeof menu.measure === "function") menu.measure()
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
            color: control.destructive ? QuilletPalette.danger : QuilletPalette.textSecondary
        }
        IconImage {
            objectName: "menuItemIcon"
            visible: control.iconPath !== ""
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            name: control.iconPath.startsWith("/") ? "" : control.iconPath
            source: control.iconPath.startsWith("/") ? "file://" + control.iconPath : ""
            sourceSize: Qt.size(16, 16)
            fillMode: Image.PreserveAspectFit
        }
        PlainLine {
            Layout.fillWidth: true
            // A long name must not make the menu as wide as the screen.
            Layout.maximumWidth: 420
            fullText: control.label !== "" ? control.label : control.text
            font: control.font
            color: control.destructive ? QuilletPalette.danger : QuilletPalette.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        SymbolIcon {
            objectName: "menuItemCheck"
            visible: control.checked
            symbol: "checkmark"
            size: QuilletTheme.fontCaption
            color: QuilletPalette.accent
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
