import QtQuick
import QtQuick.Controls.Basic
import Quillet

// A page that scrolls as a whole with a transcript card among its cards: one
// list of the page's parts, top to bottom. A part is a block (an item the
// page keeps alive, one row of the list, shown in place when that row comes
// into view) or the rows of a list model: the action items, the transcript's
// highlights and segments, the comments. Only the rows on screen exist, so a
// page with thousands of rows opens, searches and scrolls like a short one,
// and a row that changes leaves the others and the scroll position as they
// are. A card around a group of rows is drawn once behind them.
//
// How it is built:
// - Rows. `rows` (a PageRowsModel) lists the page's rows in order, each with
//   its kind: "block", or the kind of a list part ("action", "segment", ...).
// - Slots. The list's delegate is a slot: one per row on screen, pooled and
//   reused as the list scrolls. A slot shows either a block, moved into it,
//   or a row it makes from its kind's delegate; where two kinds meet it keeps
//   its last row of the other kind aside and takes it back.
// - The holder. An item laid out at the page's width but not drawn, where
//   every block waits while its row is out of view, so a block is made once
//   and keeps its state (an open editor, a scroll inside it). Segment rows
//   made ahead for a search wait there too.
// - Focus. Guards at the head and foot of each slot carry Tab across rows,
//   bringing a row into view when the next control is in one not made yet.
ListView {
    id: list
    /// A block of cards at the top and one at the bottom, made once.
    property Component above: null
    property Component below: null
    /// More parts before and after the transcript card: blocks declared in
    /// the list (each a child of it, with `x: columnX` and `width:
    /// columnWidth`; `gapAbove` and `gapBelow` are read when present, 0 and
    /// `sectionSpacing` otherwise; the list keeps a block out of view where
    /// it is not drawn; a PageBlock is made when its row first comes into
    /// view), or rows: {kind, rows: model or null, delegate: Component with
    /// a required `modelData`, inset, spacing}.
    property var partsAbove: []
    property var partsBelow: []
    /// Cards drawn behind runs of parts: {from: block, to: block}, with
    /// `muted` and `inset` for a box inside a card.
    property var cards: []
    /// Whether the transcript card is on the page.
    property bool transcriptShown: false
    property string recordingId
    /// The TranscriptResponse shown.
    property var transcript
    property bool expanded: false
    /// A start time or a highlight asks to move playback there.
    signal seek(real seconds)
    /// The transcript card's state; null while the card is not shown.
    readonly property TranscriptSectionModel section: transcriptShown ? transcriptCard.section : null
    /// The top of the transcript card (TranscriptSection).
    readonly property Item transcriptCard: transcriptSection
    /// The rows of the page, for a test or a caller that wants a row's index.
    readonly property PageRowsModel rows: pageRows

    // The page's column: at most 760 wide, centred, 22 from every edge.
    readonly property real columnWidth: Math.max(0, Math.min(760, width - 44))
    readonly property real columnX: Math.max(22, (width - columnWidth) / 2)
    readonly property real cardPadding: 16
    readonly property real sectionSpacing: 18

    /// Moves the list so that the segment at that row of the segments model
    /// shows, as positionViewAtIndex places a row.
    function positionViewAtSegment(row, mode) {
        const at = pageRows.rowOf("segment", row);
        if (at >= 0)
            positionViewAtIndex(at, mode);
    }

    // A search shows its first match: left where it is when it is in view
    // already, else the search bar goes to the top with the match below it,
    // or the match itself to the top when the highlights stand between.
    function showFirstMatch() {
        const first = pageRows.rowOf("segment", 0);
        if (first < 0)
            return;
        forceLayout();
        const inView = function() {
            const row = itemAtIndex(first);
            return !!row && row.y >= contentY && row.y + row.height <= contentY + height;
        };
        if (inView())
            return;
        // The search bar is mostly on screen already (its field has the
        // keys): the list then moves once, and makes its rows once.
        const headRow = pageRows.rowOfBlock(transcriptHead);
        if (!itemAtIndex(headRow) || transcriptHead.parent !== itemAtIndex(headRow)) {
            jumpNear(headRow);
            positionViewAtIndex(headRow, ListView.Beginning);
            forceLayout();
        }
        const bar = transcriptSection.searchBar;
        if (bar.visible)
            contentY = Math.min(bar.mapToItem(contentItem, 0, 0).y - 8, contentHeight + originY - height);
        forceLayout();
        if (!inView())
            positionViewAtIndex(first, ListView.Beginning);
    }

    // Moves the list to about the row at `index`, far from the rows shown.
    // positionViewAtIndex would make the rows of the new place before it lets
    // the old ones go, with no rows to reuse; moving the content this far
    // first lets the rows shown go, and the new place is made from them. The
    // list guesses what lies at a far place from the mean height of the rows
    // it holds: the place is chosen so that its guess is that row.
    function jumpNear(index) {
        const probeX = columnX + 1;
        let low = indexAt(probeX, contentY + 1);
        if (low < 0 || !itemAtIndex(low))
            return;
        let high = low;
        while (low > 0 && itemAtIndex(low - 1))
            --low;
        while (high < count - 1 && itemAtIndex(high + 1))
            ++high;
        if (index >= low && index <= high)
            return;
        const first = itemAtIndex(low), last = itemAtIndex(high);
        const mean = Math.round((last.y + last.height - first.y) / (high - low + 1));
        if (mean <= 0)
            return;
        const rows = index - high - 1;
        contentY = last.y + last.height + rows * mean + (rows >= 0 ? 1 : -1);
    }

    // Segment rows made ahead, while the search bar opens: a search jumps to
    // its first match, and the rows that jump shows are then taken from here
    // instead of being made between the keystroke and its frame. They wait
    // in the holder, hidden, with blank data and no section (so edit mode
    // makes no editors for them); enough for one screen of the shortest rows.
    property var segmentSpares: []
    readonly property var blankSegment: ({segmentId: "", startTime: 0, shownText: "", speakerName: "",
                                          speakerColorRole: "accent", highlighted: false})
    function prepareSegmentRows() {
        if (!section || !expanded)
            return;
        const inset = cardPadding;
        const wanted = Math.min(40, Math.ceil(height / 40));
        while (segmentSpares.length < wanted)
            segmentSpares.push(segmentComponent.createObject(holder, {modelData: blankSegment, section: null,
                                                                      visible: false, width: columnWidth - 2 * inset}));
        // The script heap is swept now, while the bar opens, so that the
        // rows a keystroke makes find room in it instead of starting a sweep
        // between the keystroke and its frame.
        gc();
    }
    function dropSegmentSpares() {
        for (const row of segmentSpares)
            row.destroy();
        segmentSpares = [];
    }
    onTranscriptShownChanged: if (!transcriptShown) dropSegmentSpares()

    // Every block waits in the holder until its row comes into view.
    function park() {
        for (const part of partsAbove.concat(partsBelow)) {
            if (part instanceof Item && (!part.parent || part.parent === contentItem))
                part.parent = holder;
        }
    }
    onPartsAboveChanged: park()
    onPartsBelowChanged: park()
    Component.onCompleted: park()

    // The cards are placed again as the list scrolls, and once per pass of
    // the event loop as rows come and go: a search removes thousands of rows
    // one run at a time.
    // The later calls here are timers of the list's own rather than
    // Qt.callLater: rows and height change as the list is torn down, and a
    // call left waiting then would run on a list that is gone.
    property int cardTick: 0
    Timer {
        id: cardNudge
        interval: 0
        onTriggered: list.cardTick++
    }
    onCountChanged: if (cardNudge) cardNudge.restart()
    onContentHeightChanged: if (cardNudge) cardNudge.restart()

    clip: true
    spacing: 0
    topMargin: 22
    reuseItems: true
    // No row is ever current: the list gives its current row the focus, and
    // would take it from the search field each time the search removes that row.
    currentIndex: -1
    onCurrentIndexChanged: if (currentIndex !== -1) currentIndex = -1
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    // Shows the foot (or the top) of the page. The rows and blocks made on
    // the way change the page's height and origin, over several frames on a
    // long page (rows are made a few at a time, blocks a slice at a time):
    // it is placed again a frame apart until it has stayed put for a few
    // frames with nothing left to make there, unless another key or the user
    // has moved the page since.
    property int keyMoves: 0
    onMovementStarted: ++keyMoves
    function placeAtEdge(end) {
        if (end) {
            positionViewAtIndex(count - 1, ListView.End);
            contentY = Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height);
        } else {
            positionViewAtIndex(0, ListView.Beginning);
            contentY = originY - topMargin;
        }
    }
    // Whether rows or blocks at that edge of the page are still to be made.
    function makingAtEdge(end) {
        if (makingRows())
            return true;
        const step = end ? -1 : 1;
        for (let i = end ? count - 1 : 0; i >= 0 && i < count; i += step) {
            const slot = itemAtIndex(i);
            if (!slot)
                break;
            if (slot.making())
                return true;
        }
        return false;
    }
    function toEdge(end, move) {
        placeAtEdge(end);
        keyPlacer.begin(end, move);
    }
    Timer {
        id: keyPlacer
        interval: 16
        repeat: true
        property bool toEnd: false
        property int move: 0
        property int left: 0
        property int quiet: 0
        property string last: ""
        function begin(end, forMove) {
            toEnd = end;
            move = forMove;
            left = 300;
            quiet = 0;
            last = "";
            restart();
        }
        onTriggered: {
            if (move !== list.keyMoves || --left < 0) {
                stop();
                return;
            }
            list.placeAtEdge(toEnd);
            const now = [list.contentY, list.contentHeight, list.originY, list.height].join();
            quiet = now === last && !list.makingAtEdge(toEnd) ? quiet + 1 : 0;
            last = now;
            if (quiet >= 3)
                stop();
        }
    }

    // Home, End, Page Up and Page Down move the page: on the list itself
    // (a Tab stop), or from a control on it that leaves the key alone.
    activeFocusOnTab: true
    // A click on the page away from its controls gives the page the
    // keyboard, as a click in a document does: the keys then move this page,
    // not a list or field elsewhere in the window. The cards take the presses
    // on them, so the click is watched from above the rows by a handler that
    // only looks on: a control that the press gave the focus (a field, a
    // button) keeps it, as does a field clicked again, and a flick is not a
    // click.
    Item {
        parent: list
        anchors.fill: parent
        z: 1
        PointHandler {
            property Item focusedAtPress: null
            property point pressedAt
            property bool moved: false
            onActiveChanged: {
                if (active) {
                    focusedAtPress = list.Window.activeFocusItem;
                    pressedAt = point.scenePosition;
                    moved = false;
                } else if (!moved && !list.dragging) {
                    list.takeKeysFromClick(focusedAtPress, pressedAt);
                }
                if (!active)
                    focusedAtPress = null;
            }
            onPointChanged: {
                if (active && !moved) {
                    const d = Qt.styleHints.startDragDistance;
                    moved = Math.abs(point.scenePosition.x - pressedAt.x) > d
                            || Math.abs(point.scenePosition.y - pressedAt.y) > d;
                }
            }
        }
    }
    function takeKeysFromClick(focusedAtPress, scenePoint) {
        const focused = Window.activeFocusItem;
        // The click gave the focus somewhere (a control, a dialog it opened).
        if (focused !== focusedAtPress)
            return;
        if (focused && focused !== list && holds(list, focused)) {
            const at = focused.mapFromItem(null, scenePoint.x, scenePoint.y);
            if (focused.contains(at))
                return;
        }
        forceActiveFocus(Qt.MouseFocusReason);
    }
    Keys.onPressed: event => {
        const move = ++keyMoves;
        const top = originY - topMargin;
        const bottom = Math.max(top, originY + contentHeight + bottomMargin - height);
        switch (event.key) {
        case Qt.Key_Home:
            toEdge(false, move);
            break;
        case Qt.Key_End:
            toEdge(true, move);
            break;
        // A page's length is the list's guess until its rows near the end
        // are made: a key that would reach an end goes there as Home or End.
        case Qt.Key_PageUp:
            if (contentY - height * 0.9 <= top)
                toEdge(false, move);
            else
                contentY -= height * 0.9;
            break;
        case Qt.Key_PageDown:
            if (contentY + height * 0.9 >= bottom)
                toEdge(true, move);
            else
                contentY += height * 0.9;
            break;
        default:
            return;
        }
        event.accepted = true;
    }

    // Tab and Shift+Tab go through the page in its order. The list makes
    // its rows in no set order and keeps its blocks apart until their rows
    // show, so the items' own chain of Tab stops does not follow the page.
    // Each row is fenced by two guards, stops that take the focus only to
    // pass it on: from a row's last control Tab comes to its foot guard and
    // goes on to the first control of the rows below (the list is moved
    // there first, and a block not made yet is waited for); Shift+Tab from
    // its first control comes to its head guard and goes up. The guard
    // before all the rows takes the focus coming in from the list itself,
    // the one after them the focus coming back from below the list.
    /// The last item outside the guards that had the keyboard focus: where
    /// a guard's focus came from tells which way it went.
    property Item lastFocused: null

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
            if (i.parent === contentItem)
                return i.pageRow ? i : null;
        }
        return null;
    }
    // A guard passes the focus on once the move that gave it the focus is
    // over: moved from within that move, the focus would come back to it.
    property Item guardHolding: null
    function guardTakes(guard) {
        guardHolding = guard;
        Qt.callLater(list.passFocusOn);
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
            const inside = !!from && from !== list && holds(list, from);
            if (head)
                inside ? leaveRows(false) : tabAcross(-1, true);
            else
                inside ? leaveRows(true) : tabAcross(count, false);
            return;
        }
        const within = !!from && holds(slot, from);
        if (head)
            within ? tabAcross(slot.index, false) : tabAcross(slot.index - 1, true);
        else
            within ? tabAcross(slot.index, true) : tabAcross(count, false);
    }
    // Gives the focus to the first control of the rows after `from` (or
    // the last one of the rows before it), or past the rows.
    function tabAcross(from, forward) {
        tabWait.stop();
        const step = forward ? 1 : -1;
        for (let i = from + step; i >= 0 && i < count; i += step) {
            const slot = itemAtIndex(i) || bringRow(i, forward);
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
        if (!itemAtIndex(index + (forward ? -1 : 1))) {
            positionViewAtIndex(index, forward ? ListView.Beginning : ListView.End);
            return itemAtIndex(index);
        }
        for (let n = 0; !itemAtIndex(index) && n < 40; ++n) {
            const least = originY - topMargin;
            const most = Math.max(least, originY + contentHeight + bottomMargin - height);
            const y = forward ? Math.min(most, contentY + height / 2) : Math.max(least, contentY - height / 2);
            if (y === contentY)
                break;
            contentY = y;
            forceLayout();
        }
        return itemAtIndex(index);
    }
    // Past the last row, the stop after the list; before the first, the list.
    function leaveRows(forward) {
        if (forward) {
            let next = list.nextItemInFocusChain(true);
            for (let n = 0; next && next !== list && holds(list, next) && n < 10000; ++n)
                next = next.nextItemInFocusChain(true);
            if (next && next !== list && !holds(list, next)) {
                next.forceActiveFocus(Qt.TabFocusReason);
                return;
            }
        }
        list.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }
    // Moves the list as little as shows the control with the focus.
    function showFocused(item) {
        const slot = rowOf(item);
        if (!slot || !slot.visible)
            return;
        const top = item.mapToItem(contentItem, 0, 0).y - 8;
        const bottom = top + item.height + 16;
        const least = originY - topMargin;
        const most = Math.max(least, originY + contentHeight + bottomMargin - height);
        if (top < contentY)
            contentY = Math.max(least, top);
        else if (bottom > contentY + height)
            contentY = Math.min(most, top, bottom - height);
    }
    Connections {
        target: list.Window.window
        function onActiveFocusItemChanged() {
            const item = list.Window.activeFocusItem;
            if (!item || item.tabGuard)
                return;
            list.lastFocused = item;
            list.showFocused(item);
        }
    }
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
            const slot = list.itemAtIndex(row);
            if (slot && slot.making() && ++tries < 150)
                return;
            stop();
            // Made: from its row; never made: past it.
            if (slot && !slot.making())
                list.tabAcross(forward ? row - 1 : row + 1, forward);
            else
                list.tabAcross(row, forward);
        }
    }

    model: PageRowsModel {
        id: pageRows
        parts: {
            const entries = [];
            if (list.above)
                entries.push(aboveBlock);
            for (const part of list.partsAbove)
                entries.push(part);
            const open = list.transcriptShown && list.expanded;
            entries.push(transcriptHead, highlightsHead,
                         {kind: "highlight", rows: open ? transcriptSection.section.highlightRows : null},
                         highlightsFoot,
                         {kind: "segment", rows: open ? transcriptSection.section.segments : null},
                         transcriptFoot);
            for (const part of list.partsBelow)
                entries.push(part);
            if (list.below)
                entries.push(belowBlock);
            return entries;
        }
    }

    // Row kind → {delegate, inset, spacing}.
    readonly property var rowKinds: {
        const kinds = {
            highlight: {delegate: highlightComponent, inset: cardPadding + 10, spacing: 6},
            segment: {delegate: segmentComponent, inset: cardPadding, spacing: 12}
        };
        for (const part of partsAbove.concat(partsBelow)) {
            if (part.kind !== undefined)
                kinds[part.kind] = part;
        }
        return kinds;
    }

    function gapAbove(block) { return block.gapAbove !== undefined ? block.gapAbove : 0; }
    function gapBelow(block) { return block.gapBelow !== undefined ? block.gapBelow : sectionSpacing; }

    delegate: Item {
        id: slot
        required property int index
        required property string kind
        required property var block
        required property var modelData
        readonly property var rowKind: kind === "block" ? null : list.rowKinds[kind]
        /// The block shown in this row, or the row made for this row's data.
        property Item held: null
        property Item row: null
        property string rowFor: ""
        /// The row last made for another kind, kept out of the tree: a slot
        /// passes between two kinds of rows where they meet (the action
        /// items and the transcript) and takes its old row back.
        property Item spare: null
        property string spareFor: ""
        /// Between pooled and reused: the slot's roles come in one by one,
        /// the data often before the kind, so data is not passed on.
        property bool pooled: false

        readonly property bool pageRow: true
        readonly property Item headGuard: headGuard
        readonly property Item footGuard: footGuard
        Item {
            id: headGuard
            readonly property bool tabGuard: true
            activeFocusOnTab: true
            readonly property Item pageRow: slot
            readonly property bool head: true
            onActiveFocusChanged: if (activeFocus) list.guardTakes(this)
        }
        Item {
            id: footGuard
            readonly property bool tabGuard: true
            activeFocusOnTab: true
            readonly property Item pageRow: slot
            readonly property bool head: false
            onActiveFocusChanged: if (activeFocus) list.guardTakes(this)
        }
        // The first (or last) control of the row, if any.
        function control(forward) {
            const next = (forward ? headGuard : footGuard).nextItemInFocusChain(forward);
            return next && next !== headGuard && next !== footGuard && list.holds(slot, next) ? next : null;
        }
        /// The row is made at a later turn (rowTimeLeft).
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

        width: list.width
        height: held ? (held.visible ? list.gapAbove(held) + held.height + list.gapBelow(held) : 0)
                     : row ? (rowKind ? rowKind.spacing : 0) + row.height
                     : waiting ? list.waitingRowHeight : 0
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
            if (grown === 0 || !placed || !list.itemAtIndex(index - 1) || list.dragging || list.flicking)
                return;
            if (y + height - grown <= list.contentY)
                list.contentY += grown;
        }

        function release() {
            if (held && held.parent === slot) {
                if (held instanceof PageBlock)
                    held.wanted = false;
                held.parent = holder;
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
                        held.y = list.gapAbove(held);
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
            if (kind === "segment" && list.segmentSpares.length > 0) {
                row = list.segmentSpares.pop();
                row.width = list.columnWidth - 2 * inset;
                row.modelData = modelData;
                row.section = Qt.binding(() => list.section);
                row.parent = slot;
                row.visible = true;
            } else if (kind !== "segment" && !list.rowTimeLeft()) {
                waiting = true;
                list.rowsWaiting.push(slot);
                return;
            } else {
                // Made at its place and width: a wrapped text is laid out once.
                row = rowKind.delegate.createObject(slot, {modelData: modelData, x: list.columnX + inset,
                                                            y: rowKind.spacing || 0, width: list.columnWidth - 2 * inset});
            }
            row.x = Qt.binding(() => list.columnX + inset);
            row.y = Qt.binding(() => slot.rowKind ? slot.rowKind.spacing : 0);
            row.width = Qt.binding(() => list.columnWidth - 2 * inset);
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

    // Rows are made a few milliseconds' worth at a time: a screen of new
    // rows at once (a recording's action items as its summary comes) would
    // hold up a frame. A row past that is made at the next turn of the event
    // loop, and waits at a row's typical height, so that it draws no more
    // rows into view meanwhile. Not the transcript's rows: a search or the
    // playback moves the page to one of them, which must land where its
    // rows are (and a search takes them from the spares made ahead).
    readonly property int rowMakingMs: 6
    readonly property real waitingRowHeight: 40
    property double rowBurstStart: -1
    property var rowsWaiting: []
    function rowTimeLeft() {
        const now = Date.now();
        if (rowBurstStart < 0) {
            rowBurstStart = now;
            rowBurst.restart();
        }
        return now - rowBurstStart < rowMakingMs;
    }
    // Whether rows are still to be made, or may be this turn.
    function makingRows() { return rowBurst.running || rowsWaiting.length > 0; }
    Timer {
        id: rowBurst
        interval: 0
        onTriggered: {
            list.rowBurstStart = -1;
            const waiting = list.rowsWaiting;
            list.rowsWaiting = [];
            for (const slot of waiting) {
                if (slot && slot.waiting)
                    slot.attach();
            }
        }
    }

    // The guards before all the rows (the first stop in the list's
    // content) and after the blocks waiting in the holder.
    Item {
        parent: list.contentItem
        readonly property bool tabGuard: true
        activeFocusOnTab: true
        readonly property Item pageRow: null
        readonly property bool head: true
        onActiveFocusChanged: if (activeFocus) list.guardTakes(this)
    }

    // Where the blocks wait: laid out at the page's width, not drawn, and
    // out of reach of the pointer.
    Item {
        id: holder
        width: 0
        height: 0
        clip: true
        opacity: 0

        Loader {
            id: aboveBlock
            objectName: "pageAbove"
            x: list.columnX
            width: list.columnWidth
            active: !!list.above
            sourceComponent: list.above
        }
        Loader {
            id: belowBlock
            objectName: "pageBelow"
            readonly property real gapBelow: 22
            x: list.columnX
            width: list.columnWidth
            active: !!list.below
            sourceComponent: list.below
        }

        // The top of the transcript card, inset by the card's padding.
        Item {
            id: transcriptHead
            objectName: "transcriptSection"
            readonly property real gapBelow: 0
            visible: list.transcriptShown
            x: list.columnX
            width: list.columnWidth
            height: transcriptSection.implicitHeight + list.cardPadding
            TranscriptSection {
                id: transcriptSection
                x: list.cardPadding
                y: list.cardPadding
                width: parent.width - 2 * list.cardPadding
                recordingId: list.recordingId
                transcript: list.transcript
                expanded: list.expanded
                onExpandedChanged: list.expanded = expanded
                Component.onCompleted: onSeek = seconds => list.seek(seconds)
            }
        }
        // The highlights' box inside the card: its heading, then its rows.
        Item {
            id: highlightsHead
            readonly property real gapAbove: 12
            readonly property real gapBelow: 0
            visible: list.transcriptShown && list.expanded && transcriptSection.section.highlightRows.count > 0
            x: list.columnX + list.cardPadding
            width: list.columnWidth - 2 * list.cardPadding
            height: highlightsLabel.implicitHeight + 10
            Text {
                id: highlightsLabel
                x: 10
                y: 10
                text: "Highlights"
                font.pixelSize: QuilletTheme.fontCaption
                font.weight: Font.DemiBold
                color: QuilletPalette.textMuted
            }
        }
        Item {
            id: highlightsFoot
            readonly property real gapBelow: 0
            visible: highlightsHead.visible
            x: highlightsHead.x
            width: highlightsHead.width
            height: 10
        }
        // The bottom of the card: its padding below the last row.
        Item {
            id: transcriptFoot
            visible: list.transcriptShown
            x: list.columnX
            width: list.columnWidth
            height: list.cardPadding
        }
    }
    Item {
        readonly property bool tabGuard: true
        activeFocusOnTab: true
        readonly property Item pageRow: null
        readonly property bool head: false
        onActiveFocusChanged: if (activeFocus) list.guardTakes(this)
    }

    Component {
        id: segmentComponent
        SegmentRow {
            required property var modelData
            segmentId: modelData.segmentId
            startTime: modelData.startTime
            shownText: modelData.shownText
            speakerName: modelData.speakerName
            speakerColorRole: modelData.speakerColorRole
            highlighted: modelData.highlighted
            height: implicitHeight
            section: list.section
            onSeek: seconds => list.seek(seconds)
        }
    }
    Component {
        id: highlightComponent
        HighlightRow {
            onSeek: seconds => list.seek(seconds)
        }
    }

    Connections {
        target: list.section
        function onSearchActiveChanged() {
            if (list.section.searchActive)
                segmentRowsLater.restart();
        }
        // Only the segment rows the list holds need to stay in place as a
        // query changes: the rest change in a few wholesale steps.
        function onFilterAboutToChange() {
            const base = pageRows.rowOf("segment", 0);
            if (base < 0) {
                list.section.keepRowsInPlace(0, -1);
                return;
            }
            const probeX = list.columnX + 1;
            let held = list.indexAt(probeX, list.contentY + list.height / 2);
            if (held < 0 || !list.itemAtIndex(held))
                held = list.indexAt(probeX, list.contentY + 1);
            if (held < 0 || !list.itemAtIndex(held))
                return;
            let low = held, high = held;
            while (low > 0 && list.itemAtIndex(low - 1))
                --low;
            while (high < list.count - 1 && list.itemAtIndex(high + 1))
                ++high;
            const last = base + list.section.segments.rowCount() - 1;
            list.section.keepRowsInPlace(Math.max(low, base) - base, Math.min(high, last) - base);
        }
        function onFilterChanged() {
            if (list.section.searchText.trim() !== "")
                firstMatchLater.restart();
        }
    }
    Timer {
        id: segmentRowsLater
        interval: 0
        onTriggered: list.prepareSegmentRows()
    }
    Timer {
        id: firstMatchLater
        interval: 0
        onTriggered: list.showFirstMatch()
    }

    // A card behind a run of parts, from its first block to its last. A
    // block out of view has no place in the list: the card then reaches
    // past the list's edge on that side. Drawn in the content, below the rows.
    Item {
        parent: list.contentItem
        z: -1
        Repeater {
            model: list.transcriptShown ? [{from: transcriptHead, to: transcriptFoot},
                                           {from: highlightsHead, to: highlightsFoot, muted: true}].concat(list.cards)
                                        : list.cards
            delegate: Item {
                id: surface
                required property var modelData
                readonly property bool muted: !!modelData.muted
                // Read so the place is worked out again as the list moves and changes.
                readonly property var span: {
                    list.contentY; list.height; list.cardTick;
                    const from = modelData.from, to = modelData.to;
                    const first = pageRows.rowOfBlock(from), last = pageRows.rowOfBlock(to);
                    if (first < 0 || last < 0 || !from.visible || !to.visible)
                        return null;
                    const probeX = list.columnX + 1;
                    let top = list.indexAt(probeX, list.contentY);
                    let bottom = list.indexAt(probeX, list.contentY + list.height - 1);
                    if (top < 0)
                        top = 0;
                    if (bottom < 0)
                        bottom = list.count - 1;
                    if (last < top || first > bottom)
                        return null;
                    const fromRow = list.itemAtIndex(first), toRow = list.itemAtIndex(last);
                    const y = fromRow && from.parent === fromRow ? fromRow.y + from.y : list.contentY - 100;
                    const end = toRow && to.parent === toRow ? toRow.y + to.y + to.height
                                                             : list.contentY + list.height + 100;
                    return {y: y, height: end - y};
                }
                // Placed before it shows, and left where it was while hidden: a
                // card never passes through a size of nothing, which would
                // have its shadow make and drop its outlines as the list moves.
                function place() {
                    if (span) {
                        y = span.y;
                        height = span.height;
                    }
                    visible = span !== null;
                }
                onSpanChanged: place()
                Component.onCompleted: place()
                x: modelData.from.x
                width: modelData.from.width
                ShadowBox {
                    anchors.fill: parent
                    visible: !surface.muted
                    hollow: true
                    cornerRadius: 28
                    shadowColor: QuilletTheme.shadowCard.color
                    blur: QuilletTheme.shadowCard.radius
                    offsetX: QuilletTheme.shadowCard.x
                    offsetY: QuilletTheme.shadowCard.y
                }
                Rectangle {
                    anchors.fill: parent
                    radius: surface.muted ? 8 : 28
                    color: surface.muted ? QuilletPalette.surfaceMuted : QuilletPalette.surface
                    border.color: QuilletPalette.border
                    border.width: surface.muted ? 0 : 1
                }
            }
        }
    }
}
