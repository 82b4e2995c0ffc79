import QtQuick

// Home, End, Page Up and Page Down on a long list. A list of choices moves
// its current row, a page being the rows that fit on view; any other list
// moves what it shows. A list makes only the rows near its view and guesses
// its length from them, so a list sent to an edge is placed there again a
// frame apart until it has stayed put for several frames with the row at
// that edge made, unless another key or the user has moved it since.
QtObject {
    id: keys
    required property ListView view
    /// The keys move the list's current row, and the view follows it.
    property bool choosesRows: false
    /// Counts the list's moves, by a key or by the user: a placement goes on
    /// only while no other move has come.
    property int moves: 0

    /// Handles the key if it is one of these; returns whether it was.
    function press(key) {
        if (key !== Qt.Key_Home && key !== Qt.Key_End && key !== Qt.Key_PageUp && key !== Qt.Key_PageDown)
            return false;
        if (view.count === 0)
            return true;
        const move = ++moves;
        if (choosesRows)
            chooseFor(key, move);
        else
            scrollFor(key, move);
        return true;
    }

    function rowsPerPage() {
        const row = view.currentItem || view.itemAtIndex(0);
        const step = (row ? row.height : 40) + view.spacing;
        return Math.max(1, Math.floor((view.height - view.topMargin - view.bottomMargin) / Math.max(1, step)));
    }
    function chooseFor(key, move) {
        const page = Math.max(1, rowsPerPage() - 1);
        const current = Math.max(0, view.currentIndex);
        let next = current;
        switch (key) {
        case Qt.Key_Home: next = 0; break;
        case Qt.Key_End: next = view.count - 1; break;
        case Qt.Key_PageUp: next = current - page; break;
        case Qt.Key_PageDown: next = current + page; break;
        }
        next = Math.max(0, Math.min(view.count - 1, next));
        view.currentIndex = next;
        // The first and last rows take the list to its edge, margins and
        // header included.
        if (next === 0)
            toEdge(false, move);
        else if (next === view.count - 1)
            toEdge(true, move);
        else
            view.positionViewAtIndex(next, ListView.Contain);
    }
    function scrollFor(key, move) {
        const top = view.originY - view.topMargin;
        const bottom = Math.max(top, view.originY + view.contentHeight + view.bottomMargin - view.height);
        const page = view.height * 0.9;
        switch (key) {
        case Qt.Key_Home:
            toEdge(false, move);
            break;
        case Qt.Key_End:
            toEdge(true, move);
            break;
        // The length is a guess until the rows near the end are made: a key
        // that would reach an edge goes there as Home or End.
        case Qt.Key_PageUp:
            if (view.contentY - page <= top)
                toEdge(false, move);
            else
                view.contentY -= page;
            break;
        case Qt.Key_PageDown:
            if (view.contentY + page >= bottom)
                toEdge(true, move);
            else
                view.contentY += page;
            break;
        }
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
    function toEdge(end, move) {
        placeAtEdge(end);
        placer.begin(end, move);
    }

    property list<QtObject> helpers: [
        Connections {
            target: keys.view
            function onMovementStarted() { ++keys.moves; }
        },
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
                // The edge's row made and the list unchanged for a while: the
                // rows made around it have told their heights.
                const edgeMade = view.itemAtIndex(toEnd ? view.count - 1 : 0) !== null;
                quiet = now === last && edgeMade ? quiet + 1 : 0;
                last = now;
                if (quiet >= 8)
                    stop();
            }
        }
    ]
}
