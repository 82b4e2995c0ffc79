import QtQuick
import QtTest
import Quillet

// A screen of rows that come into view at once (a recording's action items as
// its summary comes) is made a few at a time, a turn of the event loop apart.
Item {
    id: root
    width: 600
    height: 800

    ListModel { id: items }
    property int made: 0
    Component {
        id: slowRow
        Item {
            required property var modelData
            objectName: "slowRow"
            height: 50
            // A row that takes a while to make, as a few controls and a
            // wrapped text do.
            Component.onCompleted: {
                const until = Date.now() + 3;
                while (Date.now() < until) {}
                ++root.made;
            }
        }
    }
    Component {
        id: listComponent
        RecordingPageList {
            anchors.fill: parent
            partsAbove: [{kind: "slow", rows: items, delegate: slowRow, spacing: 0}]
        }
    }

    function rowsIn(item, out) {
        if (item.objectName === "slowRow")
            out.push(item);
        for (let i = 0; i < item.children.length; ++i)
            rowsIn(item.children[i], out);
        return out;
    }

    TestCase {
        name: "PageRows"
        when: windowShown

        function init() {
            items.clear();
            root.made = 0;
        }

        function test_aScreenOfRowsIsMadeOverSeveralTurns() {
            const list = createTemporaryObject(listComponent, root);
            verify(list);
            for (let i = 0; i < 40; ++i)
                items.append({label: "Row " + i});
            list.forceLayout();
            // The turn that brought them made the first few; the others wait
            // at a row's height, so that no more come into view (or into the
            // list's cache below it) than fit.
            verify(root.made >= 1 && root.made < 10, "made in one turn: " + root.made);
            verify(list.makingRows());
            const slots = Array.from(list.contentItem.children).filter(slot => slot.pageRow === true && slot.visible).length;
            verify(slots <= (800 + list.cacheBuffer) / list.waitingRowHeight + 2, "slots: " + slots);

            tryVerify(() => !list.makingRows(), 5000);
            // Then the rows in view are made, at their own height.
            const rows = rowsIn(list.contentItem, []).filter(row => row.visible);
            verify(rows.length >= Math.ceil((800 - list.topMargin) / 50), "rows: " + rows.length);
            for (const row of rows)
                compare(row.parent.height, 50);
        }

        function test_rowsMadeAfterTheirSlotWentAreNotMade() {
            const list = createTemporaryObject(listComponent, root);
            for (let i = 0; i < 40; ++i)
                items.append({label: "Row " + i});
            list.forceLayout();
            verify(list.makingRows());
            const before = root.made;
            // The rows go before their turn comes.
            items.clear();
            list.forceLayout();
            tryVerify(() => !list.makingRows(), 5000);
            compare(root.made, before);
            compare(rowsIn(list.contentItem, []).filter(row => row.visible).length, 0);
        }
    }
}
