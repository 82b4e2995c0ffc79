import QtQuick
import QtQuick.Controls.Basic
import Quillet

// Every menu of the app: the palette's raised surface with a hairline border,
// as wide as its widest entry so no label or shortcut is cut off. Entries are
// QuilletMenuItem.
Menu {
    id: menu
    /// The widest entry's natural width, measured each time the menu opens.
    property real widestItem: 0

    function measure() {
        let widest = 0;
        for (let i = 0; i < count; ++i) {
            // Entries are not visible yet while the menu is about to show.
            const item = itemAt(i);
            if (item)
                widest = Math.max(widest, item.implicitWidth);
        }
        widestItem = widest;
    }

    onAboutToShow: measure()
    // Entries listed while the menu is open (applications, workspaces) widen it too.
    onCountChanged: if (visible) measure()
    width: Math.max(180, widestItem + leftPadding + rightPadding)
    padding: 4
    delegate: QuilletMenuItem {}
    background: Rectangle {
        implicitWidth: 180
        radius: QuilletTheme.radiusSm
        color: QuilletPalette.surfaceRaised
        border.color: QuilletPalette.border
    }
}
