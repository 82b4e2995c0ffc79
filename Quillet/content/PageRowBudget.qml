import QtQuick

// How many of a page list's rows are made in one turn of the event loop: a
// few milliseconds' worth. A screen of new rows at once (a recording's
// action items as its summary comes) would hold up a frame. A row past that
// is made at the next turn, and waits at a row's typical height meanwhile,
// so that it draws no more rows into view. The transcript's rows are made at
// once (PageRowSlot): a search or the playback moves the page to one of
// them, which must land where its rows are.
QtObject {
    id: budget
    readonly property int makingMs: 6
    /// The height a row waiting to be made holds.
    readonly property real waitingRowHeight: 40
    property double burstStart: -1
    /// The slots whose rows wait for the next turn.
    property var waiting: []

    /// Whether this turn has time left to make a row; the first row asked
    /// for starts the turn's count.
    function timeLeft() {
        const now = Date.now();
        if (burstStart < 0) {
            burstStart = now;
            burst.restart();
        }
        return now - burstStart < makingMs;
    }
    /// The slot's row is made at the next turn.
    function defer(slot) {
        waiting.push(slot);
    }
    /// Whether rows are still to be made, or may be this turn.
    function making() {
        return burst.running || waiting.length > 0;
    }

    // What runs later, and what it listens to.
    property list<QtObject> helpers: [
        // A timer of the list's own rather than Qt.callLater: rows and height
        // change as the list is torn down, and a call left waiting then would run
        // on a list that is gone.
        Timer {
            id: burst
            interval: 0
            onTriggered: {
                budget.burstStart = -1;
                const slots = budget.waiting;
                budget.waiting = [];
                for (const slot of slots) {
                    if (slot && slot.waiting)
                        slot.attach();
                }
            }
        }
    ]
}
