import QtQuick
import Quillet

// Where a page list stands as the transcript is searched. A query leaves the
// segment rows the list holds where they are; the first match of a query is
// brought into view.
QtObject {
    id: placement
    required property ListView view
    required property PageRowsModel rows
    /// The transcript card's state; null while the card is not shown.
    required property QtObject section
    /// The block at the top of the transcript card, and its search bar.
    required property Item headBlock
    required property Item searchBar
    /// Where the list's rows are sure to be found across.
    required property real columnX

    // The part of the list the first match needs on screen ({top, bottom}
    // in its content): its row, or of a row taller than the list (or a long
    // text, laid out a piece at a time) the line of the match; `pending`
    // while the piece of its text that holds the match is still to be laid
    // out, `unmade` while the row itself is. Null without the row's place.
    function wantedPart() {
        const slot = view.itemAtIndex(rows.rowOf("segment", 0));
        if (!slot)
            return null;
        const row = slot.row;
        const line = row && (slot.height > view.height || row.longText) ? row.matchLine() : null;
        if (!line)
            return {top: slot.y, bottom: slot.y + slot.height, pending: line === undefined, unmade: !row};
        const top = slot.y + row.y + line.y;
        return {top: top, bottom: top + line.height, pending: false, unmade: false};
    }
    function partInView(part) {
        return !!part && part.top >= view.contentY && part.bottom <= view.contentY + view.height;
    }
    // A match's line a third of the way down, under the lines that lead to it.
    function showLine(part) {
        if (!partInView(part))
            view.contentY = Math.min(part.top - view.height / 3, view.contentHeight + view.originY - view.height);
    }

    // A search shows its first match: left where it is when it is in view
    // already, else the search bar goes to the top with the match below it,
    // or the match itself to the top when the highlights stand between. Of a
    // row taller than the list, what must show is the line of the match.
    function showFirstMatch() {
        lineLater.stop();
        const first = rows.rowOf("segment", 0);
        if (first < 0)
            return;
        view.forceLayout();
        const inView = function() {
            const part = wantedPart();
            return !!part && !part.pending && partInView(part);
        };
        if (inView())
            return;
        // The search bar is mostly on screen already (its field has the
        // keys): the list then moves once, and makes its rows once.
        const headRow = rows.rowOfBlock(headBlock);
        if (!view.itemAtIndex(headRow) || headBlock.parent !== view.itemAtIndex(headRow)) {
            jumpNear(headRow);
            view.positionViewAtIndex(headRow, ListView.Beginning);
            view.forceLayout();
        }
        const bar = searchBar;
        if (bar.visible)
            view.contentY = Math.min(bar.mapToItem(view.contentItem, 0, 0).y - 8,
                                     view.contentHeight + view.originY - view.height);
        view.forceLayout();
        if (inView())
            return;
        view.positionViewAtIndex(first, ListView.Beginning);
        view.forceLayout();
        // A match far down a tall row: its line a third of the way down,
        // once the piece of a long text that holds it is laid out.
        const part = wantedPart();
        if (part && (part.pending || part.unmade)) {
            lineLater.tries = 0;
            lineLater.start();
        } else if (part) {
            showLine(part);
        }
    }
    // The match's row or piece has come (or not yet): the list moves to its
    // line, unless the user moved the list meanwhile.
    function showPendingLine() {
        if (view.moving || view.dragging)
            return;
        const part = wantedPart();
        if (!part)
            return;
        if (!part.pending && !part.unmade)
            showLine(part);
        else if (++lineLater.tries < lineLater.maximumTries)
            lineLater.start();
    }

    // Moves the list to about the row at `index`, far from the rows shown.
    // positionViewAtIndex would make the rows of the new place before it lets
    // the old ones go, with no rows to reuse; moving the content this far
    // first lets the rows shown go, and the new place is made from them. The
    // list guesses what lies at a far place from the mean height of the rows
    // it holds: the place is chosen so that its guess is that row.
    function jumpNear(index) {
        const probeX = columnX + 1;
        let low = view.indexAt(probeX, view.contentY + 1);
        if (low < 0 || !view.itemAtIndex(low))
            return;
        let high = low;
        while (low > 0 && view.itemAtIndex(low - 1))
            --low;
        while (high < view.count - 1 && view.itemAtIndex(high + 1))
            ++high;
        if (index >= low && index <= high)
            return;
        const first = view.itemAtIndex(low), last = view.itemAtIndex(high);
        const mean = Math.round((last.y + last.height - first.y) / (high - low + 1));
        if (mean <= 0)
            return;
        const rowsAway = index - high - 1;
        view.contentY = last.y + last.height + rowsAway * mean + (rowsAway >= 0 ? 1 : -1);
    }

    // Only the segment rows the list holds need to stay in place as a
    // query changes: the rest change in a few wholesale steps.
    function keepHeldRowsInPlace() {
        const base = rows.rowOf("segment", 0);
        if (base < 0) {
            section.keepRowsInPlace(0, -1);
            return;
        }
        const probeX = columnX + 1;
        let held = view.indexAt(probeX, view.contentY + view.height / 2);
        if (held < 0 || !view.itemAtIndex(held))
            held = view.indexAt(probeX, view.contentY + 1);
        if (held < 0 || !view.itemAtIndex(held))
            return;
        let low = held, high = held;
        while (low > 0 && view.itemAtIndex(low - 1))
            --low;
        while (high < view.count - 1 && view.itemAtIndex(high + 1))
            ++high;
        const last = base + section.segments.rowCount() - 1;
        section.keepRowsInPlace(Math.max(low, base) - base, Math.min(high, last) - base);
    }

    // What runs later, and what it listens to.
    property list<QtObject> helpers: [
        Connections {
            target: placement.section
            function onFilterAboutToChange() { placement.keepHeldRowsInPlace(); }
            function onFilterChanged() {
                if (placement.section.searchText.trim() !== "")
                    firstMatchLater.restart();
            }
        },
        Timer {
            id: firstMatchLater
            interval: 0
            onTriggered: placement.showFirstMatch()
        },
        // Looks again for the line of a match in a long text still being laid
        // out, for as long as a long text takes.
        Timer {
            id: lineLater
            property int tries: 0
            readonly property int maximumTries: 500
            interval: 16
            onTriggered: placement.showPendingLine()
        }
    ]
}
