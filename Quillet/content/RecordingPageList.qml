import QtQuick
import QtQuick.Controls.Basic
import Quillet

// A page that scrolls as a whole with a transcript card among its cards: one
// list of the page's parts, top to bottom. Only the rows on screen exist, so
// a page with thousands of rows opens, searches and scrolls like a short one,
// and a row that changes leaves the others and the scroll position as they
// are.
//
// How parts become rows:
// - A part is a block or a run of rows. A block is an item the page keeps
//   alive: `above`, `below`, the transcript card's head and foot, and the
//   items among `partsAbove` and `partsBelow`. A run of rows is a list model
//   drawn by a delegate: the action items, the transcript's highlights and
//   segments (or the pieces of its text, when it has no segments), the
//   comments.
// - `rows` (a PageRowsModel) lays the parts out in order, one row per block
//   and one per row of each run, each row with its kind: "block", or the
//   run's kind ("actionItem", "segment", ...).
// - The list's delegate is a slot (PageRowSlot), one per row on screen,
//   pooled and reused as the list scrolls. A block row's slot takes the
//   block in; any other slot makes a row from its kind's delegate, a few
//   milliseconds' worth a turn (PageRowBudget), a segment row taken from
//   those made ahead for a search (SegmentRowSpares) where it can.
// - Every block waits in the holder, an item laid out at the page's width
//   but not drawn, while its row is out of view, so it is made once and
//   keeps its state (an open editor, a scroll inside it); a PageBlock is
//   made when its row first comes into view.
// - Cards are drawn once behind runs of rows (PageCards); Tab goes through
//   the rows in the page's order (PageTabOrder); Home, End, Page Up and Page
//   Down move the page (PageEdgeKeys), and a click on it gives it the keys
//   (PageClickFocus); a search keeps the rows on screen in place and shows
//   its first match (PageSearchPlacement).
ListView {
    id: list
    /// A block of cards at the top and one at the bottom, made once.
    property Component above: null
    property Component below: null
    /// More parts before and after the transcript card: blocks declared in
    /// the list (each a child of it, with `x: columnX` and `width:
    /// columnWidth`; `gapAbove` and `gapBelow` are read when present, 0 and
    /// `sectionSpacing` otherwise; the list keeps a block out of view hidden
    /// where it is not drawn, so a block a card starts or ends at says by
    /// `shown` whether it is on the page; a PageBlock is made when its row
    /// first comes into view), or rows: {kind, rows: model or null, delegate: Component with
    /// a required `modelData`, inset, spacing}.
    property var partsAbove: []
    property var partsBelow: []
    /// Cards drawn behind runs of parts: {from: block, to: block}, with
    /// `muted` and `inset` for a box inside a card.
    property var cards: []
    /// Whether the transcript card is on the page.
    property bool transcriptShown: false
    /// Whether the page is on screen: the transcript card comes on screen
    /// with it when there is a transcript.
    property bool pageShown: true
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
    /// The height a row holds while it waits to be made.
    readonly property alias waitingRowHeight: rowBudget.waitingRowHeight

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
    /// Whether rows are still to be made, or may be this turn.
    function makingRows() { return rowBudget.making(); }

    SegmentRowSpares {
        id: segmentSpares
        rowComponent: segmentComponent
        holderItem: holder
        section: list.section
        expanded: list.expanded
        viewHeight: list.height
        rowWidth: list.columnWidth - 2 * list.cardPadding
    }
    onTranscriptShownChanged: if (!transcriptShown) segmentSpares.drop()
    // The text of an open transcript without segments, a row a piece: a
    // whole day's text scrolls like any other page. Split only while shown.
    TextSlices {
        id: fullTextSlices
        // As its rows lay it out: a long paragraph is cut where they wrap it.
        wrapWidth: list.columnWidth - 2 * list.cardPadding
        font.pixelSize: QuilletTheme.fontCallout
        // Once the list has its width: the text is cut where its rows wrap.
        text: list.transcriptShown && list.expanded && list.section.segmentCount === 0 && list.transcript
              && list.columnWidth > 0
              ? list.transcript.fullText : ""
    }
    PageSearchPlacement {
        view: list
        rows: pageRows
        section: list.section
        headBlock: transcriptHead
        searchBar: transcriptSection.searchBar
        columnX: list.columnX
    }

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

    // Home, End, Page Up and Page Down move the page: on the list itself
    // (a Tab stop), or from a control on it that leaves the key alone.
    activeFocusOnTab: true
    PageEdgeKeys {
        id: edgeKeys
        view: list
        budget: rowBudget
    }
    onMovementStarted: ++edgeKeys.moves
    PageClickFocus {
        parent: list
        view: list
        tabs: tabOrder
    }
    Keys.onPressed: event => {
        if (edgeKeys.press(event.key))
            event.accepted = true;
    }

    PageTabOrder {
        id: tabOrder
        view: list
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
                         {kind: "fullText", rows: fullTextSlices},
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
            segment: {delegate: segmentComponent, inset: cardPadding, spacing: 12},
            fullText: {delegate: fullTextComponent, inset: cardPadding, spacing: 0}
        };
        for (const part of partsAbove.concat(partsBelow)) {
            if (part.kind !== undefined)
                kinds[part.kind] = part;
        }
        return kinds;
    }

    delegate: PageRowSlot {
        view: list
        blockHolder: holder
        rowKinds: list.rowKinds
        columnX: list.columnX
        columnWidth: list.columnWidth
        sectionSpacing: list.sectionSpacing
        section: list.section
        budget: rowBudget
        spares: segmentSpares
        tabs: tabOrder
    }

    PageRowBudget {
        id: rowBudget
    }

    // The guards before all the rows (the first stop in the list's
    // content) and after the blocks waiting in the holder.
    PageTabGuard {
        parent: list.contentItem
        tabs: tabOrder
        pageRow: null
        head: true
    }

    // Where the blocks wait: laid out at the page's width, hidden, and out
    // of reach of the pointer. Hidden rather than faded out, so a screen
    // reader is not told of a waiting block as showing at the top of the
    // page; a block's `shown` says whether it is on the page at all.
    Item {
        id: holder
        width: 0
        height: 0
        visible: false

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
            readonly property bool shown: list.transcriptShown
            visible: shown
            x: list.columnX
            width: list.columnWidth
            // The card's spacing above the pieces of its text, when it shows them.
            height: transcriptSection.implicitHeight + list.cardPadding + (fullTextSlices.count > 0 ? 12 : 0)
            TranscriptSection {
                id: transcriptSection
                x: list.cardPadding
                y: list.cardPadding
                width: parent.width - 2 * list.cardPadding
                recordingId: list.recordingId
                transcript: list.transcript
                cardShown: !!list.transcript && list.pageShown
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
            readonly property bool shown: list.transcriptShown && list.expanded
                                          && transcriptSection.section.highlightRows.count > 0
            visible: shown
            x: list.columnX + list.cardPadding
            width: list.columnWidth - 2 * list.cardPadding
            height: highlightsLabel.implicitHeight + 10
            Text {
                id: highlightsLabel
                opacity: transcriptSection.reveal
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
            readonly property bool shown: highlightsHead.shown
            visible: shown
            x: highlightsHead.x
            width: highlightsHead.width
            height: 10
        }
        // The bottom of the card: its padding below the last row.
        Item {
            id: transcriptFoot
            readonly property bool shown: list.transcriptShown
            visible: shown
            x: list.columnX
            width: list.columnWidth
            height: list.cardPadding
        }
    }
    PageTabGuard {
        tabs: tabOrder
        pageRow: null
        head: false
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
            opacity: transcriptSection.reveal
            section: list.section
            onSeek: seconds => list.seek(seconds)
        }
    }
    Component {
        id: fullTextComponent
        Text {
            required property var modelData
            objectName: "fullTextPiece"
            opacity: transcriptSection.reveal
            text: modelData
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textSecondary
        }
    }
    Component {
        id: highlightComponent
        HighlightRow {
            opacity: transcriptSection.reveal
            onSeek: seconds => list.seek(seconds)
        }
    }

    PageCards {
        parent: list.contentItem
        z: -1
        view: list
        rows: pageRows
        columnX: list.columnX
        cards: list.transcriptShown ? [{from: transcriptHead, to: transcriptFoot},
                                       {from: highlightsHead, to: highlightsFoot, muted: true}].concat(list.cards)
                                    : list.cards
    }
}
