import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// A page that scrolls as a whole with a transcript card among its cards: one
// list whose header holds the cards above and the top of the transcript card,
// whose rows are the transcript's segments, and whose footer holds the cards
// below. Only the rows on screen exist, so a transcript of thousands of
// segments opens, searches and scrolls like a short one; the card's surface
// is drawn once behind its rows.
ListView {
    id: list
    /// The cards above the transcript, in a column of the page's width.
    property Component above: null
    /// The cards below it.
    property Component below: null
    /// Whether the transcript card is on the page.
    property bool transcriptShown: false
    property string recordingId
    /// The TranscriptResponse shown.
    property var transcript
    property bool expanded: false
    /// A start time or a highlight asks to move playback there.
    signal seek(real seconds)
    /// The transcript card's state; null while the card is not shown.
    readonly property TranscriptSectionModel section: transcriptCard ? transcriptCard.section : null
    /// The top of the transcript card (TranscriptSection), null while not shown.
    readonly property Item transcriptCard: headerItem ? headerItem.transcriptCard : null

    // The page's column: at most 760 wide, centred, 22 from every edge.
    readonly property real columnWidth: Math.max(0, Math.min(760, width - 44))
    readonly property real columnX: Math.max(22, (width - columnWidth) / 2)
    readonly property real cardPadding: 16
    readonly property real sectionSpacing: 18

    // Whether a part of the header or footer is inside the list's bounds. A
    // part out of view is left undrawn (opacity 0, still laid out): the
    // cards above a long transcript hold far more than the rows on screen,
    // and every frame of scrolling would otherwise redraw them unseen.
    function shows(part) {
        // Read so the answer is worked out again as the list moves; the mapping notifies nothing.
        contentY; height; originY; contentHeight;
        const top = part.mapToItem(list, 0, 0).y;
        return top < list.height && top + part.height > 0;
    }

    clip: true
    spacing: 12
    reuseItems: true
    // No row is ever current: the list gives its current row the focus, and
    // would take it from the search field each time the search removes that row.
    currentIndex: -1
    onCurrentIndexChanged: if (currentIndex !== -1) currentIndex = -1
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    model: transcriptShown && expanded && section ? section.segments : null

    // The header lays its parts out with a positioner, not a layout: the list
    // sizes and moves its header while it lays out its rows, and Qt 6.4's
    // layouts read children that a Loader in them has just replaced. Each part
    // is given the column's width; its height is its own.
    header: Item {
        width: list.width
        // The rows' spacing above the first row, while there are rows to show.
        readonly property bool rowsBelow: list.transcriptShown && list.expanded && !!list.section
                                          && list.section.segmentCount > 0
        implicitHeight: headColumn.y + headColumn.height + (rowsBelow ? list.spacing : 0)
        Column {
            id: headColumn
            x: list.columnX
            y: 22
            width: list.columnWidth
            spacing: list.sectionSpacing
            Loader {
                id: aboveLoader
                width: headColumn.width
                sourceComponent: list.above
                opacity: list.shows(this) ? 1 : 0
            }
            // The top of the transcript card, inset by the card's padding.
            Item {
                id: transcriptSlot
                visible: list.transcriptShown
                width: headColumn.width
                height: transcriptLoader.height + list.cardPadding
                opacity: list.shows(this) ? 1 : 0
                Loader {
                    id: transcriptLoader
                    objectName: "transcriptSection"
                    x: list.cardPadding
                    y: list.cardPadding
                    width: transcriptSlot.width - 2 * list.cardPadding
                    active: list.transcriptShown
                    sourceComponent: transcriptComponent
                }
            }
        }
        // Where the card starts, in the list's content.
        readonly property real cardTop: headColumn.y + transcriptSlot.y
        readonly property Item transcriptCard: transcriptLoader.item
    }

    // The card's top as the list makes it, in this file's context.
    Component {
        id: transcriptComponent
        TranscriptSection {
            recordingId: list.recordingId
            transcript: list.transcript
            expanded: list.expanded
            onExpandedChanged: list.expanded = expanded
            Component.onCompleted: onSeek = seconds => list.seek(seconds)
        }
    }

    delegate: Item {
        id: slot
        required property string segmentId
        required property real startTime
        required property string shownText
        required property string speakerName
        required property string speakerColorRole
        required property bool highlighted
        width: list.width
        height: segmentRow.implicitHeight
        // A row waiting for reuse is out of the list: hidden, not just off screen.
        ListView.onPooled: visible = false
        ListView.onReused: visible = true
        SegmentRow {
            id: segmentRow
            x: list.columnX + list.cardPadding
            width: list.columnWidth - 2 * list.cardPadding
            height: implicitHeight
            segmentId: slot.segmentId
            startTime: slot.startTime
            shownText: slot.shownText
            speakerName: slot.speakerName
            speakerColorRole: slot.speakerColorRole
            highlighted: slot.highlighted
            section: list.section
            onSeek: seconds => list.seek(seconds)
        }
    }

    footer: Item {
        width: list.width
        implicitHeight: belowLoader.y + belowLoader.implicitHeight + 22
        Loader {
            id: belowLoader
            x: list.columnX
            y: list.transcriptShown ? list.cardPadding + list.sectionSpacing : 0
            width: list.columnWidth
            sourceComponent: list.below
            opacity: list.shows(this) ? 1 : 0
        }
    }

    // The transcript card's surface, behind the top of the card in the header,
    // its rows and the bottom padding at the start of the footer.
    Item {
        objectName: "transcriptCardSurface"
        // In the content, so it scrolls with the rows; below them.
        parent: list.contentItem
        z: -1
        visible: list.transcriptShown && !!list.headerItem && !!list.footerItem
        x: list.columnX
        width: list.columnWidth
        y: list.headerItem ? list.headerItem.y + list.headerItem.cardTop : 0
        height: list.footerItem ? list.footerItem.y + list.cardPadding - y : 0
        ShadowBox {
            anchors.fill: parent
            hollow: true
            cornerRadius: 28
            shadowColor: QuilletTheme.shadowCard.color
            blur: QuilletTheme.shadowCard.radius
            offsetX: QuilletTheme.shadowCard.x
            offsetY: QuilletTheme.shadowCard.y
        }
        Rectangle {
            anchors.fill: parent
            radius: 28
            color: QuilletPalette.surface
            border.color: QuilletPalette.border
            border.width: 1
        }
    }
}
