import QtQuick
import Quillet

// A text from outside shown whole, however long: plain text, cut into pieces
// of a bounded length (TextSlices) laid out one under another, a few
// milliseconds' worth a turn, so that no frame waits for a long text and in
// the end every character is on the page. A piece ends at a line break, or
// where a long paragraph wraps at the item's width anyway, so the pieces
// read as the text does.
Item {
    id: longText
    /// The whole text.
    property string text
    property font font
    property color color: QuilletPalette.textPrimary
    /// Whether every piece is laid out.
    readonly property bool complete: pieces.allRows
    /// The widest piece's width unwrapped, for a box that fits a short text.
    property real widest: 0
    /// Milliseconds of layout a turn.
    readonly property int makingMs: 6

    implicitWidth: widest
    implicitHeight: column.height

    /// Where the character at `at` of the text stands: {item, offset}, the
    /// laid-out piece that holds it and its place in that piece's text; null
    /// while that piece is still to come, or past the end.
    function pieceAt(at) {
        let start = 0;
        // Piece by piece: only as much of the text is cut as `at` needs.
        for (let i = 0; ; ++i) {
            const length = pieces.piece(i).length;
            if (length === 0)
                break;
            if (at < start + length) {
                const item = i < pieces.count ? shownPieces.itemAt(i) : null;
                return item ? {item: item, offset: at - start} : null;
            }
            start += length;
        }
        return null;
    }

    // The pieces of a new text come in from the first, as laying them out
    // allows.
    function show() {
        if (!made || pieces.text === text)
            return;
        pieces.rowLimit = 0;
        widest = 0;
        pieces.wrapWidth = width;
        pieces.text = text;
        grow();
    }
    // A long paragraph is cut anew where it wraps at the new width; its
    // pieces come again from the first.
    // Pieces that end at line breaks stay as they are: a width that follows
    // the widest piece must not start them again at every piece made.
    onWidthChanged: {
        if (!made || !pieces.cutAtWraps || pieces.count < 1) {
            pieces.wrapWidth = width;
            return;
        }
        pieces.rowLimit = 1;
        pieces.wrapWidth = width;
        grow();
    }
    function grow() {
        const start = Date.now();
        do {
            pieces.rowLimit = pieces.count + 1;
        } while (!complete && Date.now() - start < makingMs);
        // Its height now, for the list or layout that places it.
        column.forceLayout();
        if (!complete)
            later.restart();
    }
    // Until the item is complete its pieces would be made all at once.
    property bool made: false
    onTextChanged: show()
    Component.onCompleted: {
        made = true;
        show();
    }

    TextSlices {
        id: pieces
        rowLimit: 0
        font: longText.font
    }
    // A timer of the item's own rather than Qt.callLater: a call left waiting
    // would run on an item that is gone.
    Timer {
        id: later
        interval: 0
        onTriggered: longText.grow()
    }

    Column {
        id: column
        width: parent.width
        Repeater {
            id: shownPieces
            model: pieces
            delegate: Text {
                required property string modelData
                objectName: "textPiece"
                width: column.width
                text: modelData
                textFormat: Text.PlainText
                // Its own direction, at the layout's edge: a right-to-left
                // text stays beside the bullet or icon before it.
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                font: longText.font
                color: longText.color
                Component.onCompleted: longText.widest = Math.max(longText.widest, implicitWidth)
            }
        }
    }
}
