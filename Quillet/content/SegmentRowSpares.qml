import QtQuick

// Segment rows made ahead, while the search bar opens: a search jumps to its
// first match, and the rows that jump shows are then taken from here instead
// of being made between the keystroke and its frame. They wait in the page's
// holder, hidden, with blank data and no section (so edit mode makes no
// editors for them); enough for one screen of the shortest rows.
QtObject {
    id: spares
    /// Makes a segment row (SegmentRow with a required `modelData`).
    required property Component rowComponent
    /// Where the rows wait: the page's holder.
    required property Item holderItem
    /// The transcript card's state; null while the card is not shown.
    required property QtObject section
    required property bool expanded
    /// The page's height, which the rows are to fill.
    required property real viewHeight
    required property real rowWidth
    property var rows: []
    readonly property var blankSegment: ({segmentId: "", startTime: 0, shownText: "", speakerName: "",
                                          speakerColorRole: "accent", highlighted: false})

    /// The rows are made at the next turn of the event loop, once the search
    /// bar has opened.
    function prepareSoon() {
        later.restart();
    }
    function prepare() {
        if (!section || !expanded)
            return;
        const wanted = Math.min(40, Math.ceil(viewHeight / 40));
        while (rows.length < wanted)
            rows.push(rowComponent.createObject(holderItem, {modelData: blankSegment, section: null,
                                                             visible: false, width: rowWidth}));
        // The script heap is swept now, while the bar opens, so that the
        // rows a keystroke makes find room in it instead of starting a sweep
        // between the keystroke and its frame.
        gc();
    }
    /// A row made ahead, hidden and with blank data, or null when none is left.
    function take() {
        return rows.length > 0 ? rows.pop() : null;
    }
    function drop() {
        for (const row of rows)
            row.destroy();
        rows = [];
    }

    // What runs later, and what it listens to.
    property list<QtObject> helpers: [
        // The search bar opens.
        Connections {
            target: spares.section
            function onSearchActiveChanged() {
                if (spares.section.searchActive)
                    spares.prepareSoon();
            }
        },
        Timer {
            id: later
            interval: 0
            onTriggered: spares.prepare()
        }
    ]
}
