import QtQuick

// Keeps the control with the keyboard focus in sight inside a scrolling page:
// when Tab (or the application) gives the focus to a control of `flickable`
// that stands above or below the part on view, the page moves as little as
// shows it with its focus ring. A click gives the focus where the pointer
// already is, and the window or a closing popup gives it back where it was:
// then the page stays put (moved under a press, it would carry the control
// away before the release, and the click would be lost). Controls outside
// the page (dialogs, sheets, the sidebar) leave it where it is.
Connections {
    id: follower
    /// The page that moves: a Flickable, or a ScrollView's contentItem.
    property Flickable flickable
    /// Room kept on view around the control, for its focus ring.
    property real margin: 24

    target: flickable ? flickable.Window.window : null

    // The control shown, to show once more when the window has laid itself
    // out for its next frame: one that Tab reaches as it appears, or below
    // a card that just grew, has its place only then.
    property Item pending: null

    function onActiveFocusItemChanged() {
        pending = null;
        if (!flickable)
            return;
        const item = flickable.Window.activeFocusItem;
        if (!item || !holds(item) || pointedAt(item))
            return;
        show(item);
        pending = item;
        target.update();
    }
    // Emitted once the window's items are laid out, before the frame is drawn.
    function onAfterAnimating() {
        const item = pending;
        if (!item)
            return;
        pending = null;
        if (flickable && item === flickable.Window.activeFocusItem && holds(item))
            show(item);
    }
    // Whether the focus came with a click, or came back with the window or
    // after a popup. Items other than controls do not say why they have it.
    function pointedAt(item) {
        switch (item.focusReason) {
        case Qt.MouseFocusReason:
        case Qt.ActiveWindowFocusReason:
        case Qt.PopupFocusReason:
        case Qt.MenuBarFocusReason:
            return true;
        default:
            return false;
        }
    }
    function holds(item) {
        for (let p = item.parent; p; p = p.parent) {
            if (p === flickable.contentItem)
                return true;
        }
        return false;
    }
    function show(item) {
        const f = flickable;
        const top = item.mapToItem(f.contentItem, 0, 0).y - margin;
        const bottom = top + item.height + 2 * margin;
        const least = f.originY - f.topMargin;
        const most = Math.max(least, f.originY + f.contentHeight + f.bottomMargin - f.height);
        if (top < f.contentY)
            f.contentY = Math.max(least, top);
        else if (bottom > f.contentY + f.height)
            f.contentY = Math.min(most, top, bottom - f.height);
    }
}
