import QtQuick
import Quillet

// The cards of a page list, each drawn behind a run of its rows, from its
// first block to its last. A block out of view has no place in the list: the
// card then reaches past the list's edge on that side. Laid in the list's
// content, below the rows.
Item {
    id: cardLayer
    required property ListView view
    required property PageRowsModel rows
    /// Where the list's rows are sure to be found across.
    required property real columnX
    /// {from: block, to: block}, with `muted` and `inset` for a box inside a card.
    required property var cards
    // The cards are placed again as the list scrolls, and once per pass of
    // the event loop as rows come and go: a search removes thousands of rows
    // one run at a time.
    property int tick: 0
    // Whether a block is on the page: a block waiting out of view is hidden
    // while it is still on the page, and then says so by its `shown`.
    function shown(block) { return block.shown !== undefined ? block.shown : block.visible; }

    // A timer of the list's own rather than Qt.callLater: rows and height
    // change as the list is torn down, and a call left waiting then would run
    // on a list that is gone.
    Timer {
        id: nudge
        interval: 0
        onTriggered: cardLayer.tick++
    }
    Connections {
        target: cardLayer.view
        function onCountChanged() { if (nudge) nudge.restart(); }
        function onContentHeightChanged() { if (nudge) nudge.restart(); }
    }

    Repeater {
        model: cardLayer.cards
        delegate: Item {
            id: surface
            required property var modelData
            readonly property bool muted: !!modelData.muted
            // Read so the place is worked out again as the list moves and changes.
            readonly property var span: {
                const list = cardLayer.view;
                list.contentY; list.height; cardLayer.tick;
                const from = modelData.from, to = modelData.to;
                const first = cardLayer.rows.rowOfBlock(from), last = cardLayer.rows.rowOfBlock(to);
                if (first < 0 || last < 0 || !cardLayer.shown(from) || !cardLayer.shown(to))
                    return null;
                const probeX = cardLayer.columnX + 1;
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
