import QtQuick

// Home, End, Page Up and Page Down on a page list. Home and End show the top
// or the foot of the page. The rows and blocks made on the way change the
// page's height and origin, over several frames on a long page (rows are
// made a few at a time, blocks a slice at a time): it is placed again a
// frame apart until it has stayed put for a few frames with nothing left to
// make there, unless another key or the user has moved the page since.
QtObject {
    id: keys
    required property ListView view
    required property PageRowBudget budget
    /// Counts the page's moves, by a key or by the user: a placement goes on
    /// only while no other move has come.
    property int moves: 0

    /// Handles the key if it is one of the page's; returns whether it was.
    function press(key) {
        const move = ++moves;
        const top = view.originY - view.topMargin;
        const bottom = Math.max(top, view.originY + view.contentHeight + view.bottomMargin - view.height);
        switch (key) {
        case Qt.Key_Home:
            toEdge(false, move);
            break;
        case Qt.Key_End:
            toEdge(true, move);
            break;
        // A page's length is the list's guess until its rows near the end
        // are made: a key that would reach an end goes there as Home or End.
        case Qt.Key_PageUp:
            if (view.contentY - view.height * 0.9 <= top)
                toEdge(false, move);
            else
                view.contentY -= view.height * 0.9;
            break;
        case Qt.Key_PageDown:
            if (view.contentY + view.height * 0.9 >= bottom)
                toEdge(true, move);
            else
                view.contentY += view.height * 0.9;
            break;
        default:
            return false;
        }
        return true;
    }
    function placeAtEdge(end) {
        if (end) {
            view.positionViewAtIndex(view.count - 1, ListView.End);
            view.contentY = Math.max(view.originY - view.topMargin,
                                     view.originY + view.contentHeight + view.bottomMargin - view.height);
        } else {
            view.positionViewAtIndex(0, ListView.Beginning);
            view.contentY = view.originY - view.topMargin;
        }
    }
    // Whether rows or blocks at that edge of the page are still to be made.
    function makingAtEdge(end) {
        if (budget.making())
            return true;
        const step = end ? -1 : 1;
        for (let i = end ? view.count - 1 : 0; i >= 0 && i < view.count; i += step) {
            const slot = view.itemAtIndex(i);
            if (!slot)
                break;
            if (slot.making())
                return true;
        }
        return false;
    }
    function toEdge(end, move) {
        placeAtEdge(end);
        placer.begin(end, move);
    }

    // What runs later, and what it listens to.
    property list<QtObject> helpers: [
        Timer {
            id: placer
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
                if (move !== keys.moves || --left < 0) {
                    stop();
                    return;
                }
                keys.placeAtEdge(toEnd);
                const view = keys.view;
                const now = [view.contentY, view.contentHeight, view.originY, view.height].join();
                quiet = now === last && !keys.makingAtEdge(toEnd) ? quiet + 1 : 0;
                last = now;
                if (quiet >= 3)
                    stop();
            }
        }
    ]
}
