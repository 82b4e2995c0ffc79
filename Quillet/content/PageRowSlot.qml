import QtQuick

// One row of a page list on screen: the list's delegate, pooled and reused
// as the list scrolls. A slot shows either a block, moved into it from the
// holder and given back when the slot goes, or a row it makes from its
// kind's delegate; where two kinds meet (the action items and the
// transcript) it keeps its last row of the other kind aside and takes it
// back. Two guards fence the row for Tab (PageTabOrder).
Item {
    id: slot
    required property int index
    required property string kind
    required property var block
    required property var modelData

    // What the list gives each slot.
    /// The list the slot is a row of.
    property ListView view
    /// Where a block waits while its row is out of view.
    property Item blockHolder
    /// Row kind → {delegate, inset, spacing}.
    property var rowKinds: ({})
    property real columnX
    property real columnWidth
    /// A block's gap below it when it names none.
    property real sectionSpacing
    /// The transcript card's state, given to segment rows.
    property QtObject section
    property PageRowBudget budget
    property SegmentRowSpares spares
    property PageTabOrder tabs

    readonly property var rowKind: kind === "block" ? null : rowKinds[kind]
    /// The block shown in this row, or the row made for this row's data.
    property Item held: null
    property Item row: null
    property string rowFor: ""
    /// The row last made for another kind, kept out of the tree.
    property Item spare: null
    property string spareFor: ""
    /// Between pooled and reused: the slot's roles come in one by one,
    /// the data often before the kind, so data is not passed on.
    property bool pooled: false

    readonly property bool pageRow: true
    readonly property Item headGuard: headGuard
    readonly property Item footGuard: footGuard
    PageTabGuard {
        id: headGuard
        tabs: slot.tabs
        pageRow: slot
        head: true
    }
    PageTabGuard {
        id: footGuard
        tabs: slot.tabs
        pageRow: slot
        head: false
    }
    // The first (or last) control of the row, if any.
    function control(forward) {
        const next = (forward ? headGuard : footGuard).nextItemInFocusChain(forward);
        return next && next !== headGuard && next !== footGuard && tabs.holds(slot, next) ? next : null;
    }
    /// The row is made at a later turn (PageRowBudget).
    property bool waiting: false
    // Whether the row is a block that is shown and not made yet, or a
    // row still to be made.
    function making() {
        return waiting || (!!held && held instanceof PageBlock && held.visible && held.status !== Loader.Ready);
    }
    // The row's item stands between its guards: it comes after the head
    // guard (made first), and the foot guard goes last again.
    function fence() {
        const kids = slot.children;
        if (kids[kids.length - 1] !== footGuard && !footGuard.activeFocus) {
            footGuard.parent = null;
            footGuard.parent = slot;
        }
    }
    // A block's gaps: `gapAbove` and `gapBelow` when it has them, else none
    // above and a section's spacing below.
    function gapAbove(block) { return block.gapAbove !== undefined ? block.gapAbove : 0; }
    function gapBelow(block) { return block.gapBelow !== undefined ? block.gapBelow : sectionSpacing; }

    width: view.width
    height: held ? (held.visible ? gapAbove(held) + held.height + gapBelow(held) : 0)
                 : row ? (rowKind ? rowKind.spacing : 0) + row.height
                 : waiting ? budget.waitingRowHeight : 0
    // A row above the view that changes height (made after its place
    // was held at a typical height, a block made, a text laid out again)
    // moves the page by as much, so that what is on screen stays where
    // it is: a page moved far, by a key or a search, lands where it
    // showed. The list does so itself for its first row it holds.
    // Only a row the list has placed counts: one being made or reused
    // takes its height before the list gives it its place.
    property bool placed: false
    property real placedHeight: 0
    onYChanged: placed = !pooled
    onHeightChanged: {
        const grown = height - placedHeight;
        placedHeight = height;
        if (grown === 0 || !placed || !view.itemAtIndex(index - 1) || view.dragging || view.flicking)
            return;
        if (y + height - grown <= view.contentY)
            view.contentY += grown;
    }

    function release() {
        if (held && held.parent === slot) {
            if (held instanceof PageBlock)
                held.wanted = false;
            held.parent = blockHolder;
        }
        held = null;
    }
    // The shown row, if any, becomes the spare; the spare before it goes.
    function putAway() {
        if (!row)
            return;
        if (spare)
            spare.destroy();
        spare = row;
        spareFor = rowFor;
        spare.parent = null;
        row = null;
        rowFor = "";
    }
    function attach() {
        place();
        fence();
    }
    function place() {
        waiting = false;
        if (kind === "block") {
            putAway();
            if (held !== block) {
                release();
                held = block;
                if (held) {
                    held.parent = slot;
                    held.y = gapAbove(held);
                    if (held instanceof PageBlock)
                        held.wanted = true;
                }
            }
            return;
        }
        release();
        if (row && rowFor === kind) {
            if (modelData !== undefined && modelData !== null)
                row.modelData = modelData;
            return;
        }
        if (!rowKind || !rowKind.delegate) {
            putAway();
            return;
        }
        if (spare && spareFor === kind) {
            const back = spare;
            spare = null;
            spareFor = "";
            putAway();
            if (modelData !== undefined && modelData !== null)
                back.modelData = modelData;
            back.parent = slot;
            row = back;
            rowFor = kind;
            return;
        }
        putAway();
        const inset = rowKind.inset || 0;
        const madeAhead = kind === "segment" ? spares.take() : null;
        if (madeAhead) {
            row = madeAhead;
            row.width = columnWidth - 2 * inset;
            row.modelData = modelData;
            row.section = Qt.binding(() => slot.section);
            row.parent = slot;
            row.visible = true;
        } else if (kind !== "segment" && !budget.timeLeft()) {
            waiting = true;
            budget.defer(slot);
            return;
        } else {
            // Made at its place and width: a wrapped text is laid out once.
            row = rowKind.delegate.createObject(slot, {modelData: modelData, x: columnX + inset,
                                                        y: rowKind.spacing || 0, width: columnWidth - 2 * inset});
        }
        row.x = Qt.binding(() => slot.columnX + inset);
        row.y = Qt.binding(() => slot.rowKind ? slot.rowKind.spacing : 0);
        row.width = Qt.binding(() => slot.columnWidth - 2 * inset);
        rowFor = kind;
    }
    // Reuse sets the row's kind, block and data one by one: the row is
    // made or shown again once all are in (onReused).
    // A row on its way out loses its data: its last shown data stays.
    onModelDataChanged: if (!pooled && row && rowFor === kind && modelData !== undefined && modelData !== null) row.modelData = modelData
    Component.onCompleted: attach()
    Component.onDestruction: release()
    // A row waiting for reuse is out of the list: hidden, not just off
    // screen, and its block back where blocks wait.
    ListView.onPooled: {
        pooled = true;
        placed = false;
        waiting = false;
        release();
        visible = false;
    }
    ListView.onReused: {
        pooled = false;
        visible = true;
        attach();
    }
}
