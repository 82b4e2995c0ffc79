import QtQuick

// Tab and Shift+Tab through a page list in its order. The list makes its
// rows in no set order and keeps its blocks apart until their rows show, so
// the items' own chain of Tab stops does not follow the page. Each row is
// fenced by two guards (PageTabGuard), stops that take the focus only to
// pass it on: from a row's last control Tab comes to its foot guard and goes
// on to the first control of the rows below (the list is moved there first,
// and a block not made yet is waited for); Shift+Tab from its first control
// comes to its head guard and goes up. The guard before all the rows takes
// the focus coming in from the list itself, the one after them the focus
// coming back from below the list. A control that takes the focus is
// brought into view.
QtObject {
    id: order
    required property ListView view
    /// The last item outside the guards that had the keyboard focus: where
    /// a guard's focus came from tells which way it went.
    property Item lastFocused: null
    // A guard passes the focus on once the move that gave it the focus is
    // over: moved from within that move, the focus would come back to it.
    property Item guardHolding: null

    function holds(outer, item) {
        for (let i = item; i; i = i.parent) {
            if (i === outer)
                return true;
        }
        return false;
    }
    // The row of the list that holds `item`, or null.
    function rowOf(item) {
        for (let i = item; i; i = i.parent) {
            if (i.parent === view.contentItem)
                return i.pageRow ? i : null;
        }
        return null;
    }
    function guardTakes(guard) {
        guardHolding = guard;
        Qt.callLater(order.passFocusOn);
    }
    function passFocusOn() {
        const guard = guardHolding;
        guardHolding = null;
        if (guard && guard.activeFocus)
            guardFocused(guard.pageRow, guard.head);
    }
    function guardFocused(slot, head) {
        if (tabWait.running)
            return;
        const from = lastFocused;
        if (!slot) {
            // Inside the list the focus was in a block scrolled out of view.
            const inside = !!from && from !== view && holds(view, from);
            if (head)
                inside ? leaveRows(false) : tabAcross(-1, true);
            else
                inside ? leaveRows(true) : tabAcross(view.count, false);
            return;
        }
        const within = !!from && holds(slot, from);
        if (head)
            within ? tabAcross(slot.index, false) : tabAcross(slot.index - 1, true);
        else
            within ? tabAcross(slot.index, true) : tabAcross(view.count, false);
    }
    // Gives the focus to the first control of the rows after `from` (or
    // the last one of the rows before it), or past the rows.
    function tabAcross(from, forward) {
        tabWait.stop();
        const step = forward ? 1 : -1;
        for (let i = from + step; i >= 0 && i < view.count; i += step) {
            const slot = view.itemAtIndex(i) || bringRow(i, forward);
            if (!slot)
                continue;
            if (slot.making()) {
                tabWait.row = i;
                tabWait.forward = forward;
                tabWait.tries = 0;
                tabWait.guard = forward ? slot.headGuard : slot.footGuard;
                tabWait.start();
                tabWait.guard.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return;
            }
            const control = slot.control(forward);
            if (control) {
                control.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return;
            }
        }
        leaveRows(forward);
    }
    // Makes the row at `index`: the list moves on from the row next to it,
    // so that the rows between are placed where they stand, or else goes
    // there.
    function bringRow(index, forward) {
        if (!view.itemAtIndex(index + (forward ? -1 : 1))) {
            view.positionViewAtIndex(index, forward ? ListView.Beginning : ListView.End);
            return view.itemAtIndex(index);
        }
        for (let n = 0; !view.itemAtIndex(index) && n < 40; ++n) {
            const least = view.originY - view.topMargin;
            const most = Math.max(least, view.originY + view.contentHeight + view.bottomMargin - view.height);
            const y = forward ? Math.min(most, view.contentY + view.height / 2)
                              : Math.max(least, view.contentY - view.height / 2);
            if (y === view.contentY)
                break;
            view.contentY = y;
            view.forceLayout();
        }
        return view.itemAtIndex(index);
    }
    // Past the last row, the stop after the list; before the first, the
    // list itself. The guard that had the focus lets go of it first: the list
    // would hand the focus straight back to it, and the next key would go on
    // from where the guard stands among rows made in any order.
    function leaveRows(forward) {
        if (forward) {
            let next = view.nextItemInFocusChain(true);
            for (let n = 0; next && next !== view && holds(view, next) && n < 10000; ++n)
                next = next.nextItemInFocusChain(true);
            if (next && next !== view && !holds(view, next)) {
                next.forceActiveFocus(Qt.TabFocusReason);
                return;
            }
        }
        const held = view.Window.activeFocusItem;
        if (held && held !== view && holds(view, held))
            held.focus = false;
        view.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }
    // Moves the list as little as shows the control with the focus.
    function showFocused(item) {
        const slot = rowOf(item);
        if (!slot || !slot.visible)
            return;
        const top = item.mapToItem(view.contentItem, 0, 0).y - 8;
        const bottom = top + item.height + 16;
        const least = view.originY - view.topMargin;
        const most = Math.max(least, view.originY + view.contentHeight + view.bottomMargin - view.height);
        if (top < view.contentY)
            view.contentY = Math.max(least, top);
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(most, top, bottom - view.height);
    }

    // What runs later, and what it listens to.
    property list<QtObject> helpers: [
        Connections {
            target: order.view.Window.window
            function onActiveFocusItemChanged() {
                const item = order.view.Window.activeFocusItem;
                if (!item || item.tabGuard)
                    return;
                order.lastFocused = item;
                order.showFocused(item);
            }
        },
        // The focus waits on a guard while the block it goes to is made.
        Timer {
            id: tabWait
            interval: 20
            repeat: true
            property int row: -1
            property bool forward: true
            property Item guard: null
            property int tries: 0
            onTriggered: {
                if (!guard || !guard.activeFocus) {
                    stop();
                    return;
                }
                const slot = order.view.itemAtIndex(row);
                if (slot && slot.making() && ++tries < 150)
                    return;
                stop();
                // Made: from its row; never made: past it.
                if (slot && !slot.making())
                    order.tabAcross(forward ? row - 1 : row + 1, forward);
                else
                    order.tabAcross(row, forward);
            }
        }
    ]
}
