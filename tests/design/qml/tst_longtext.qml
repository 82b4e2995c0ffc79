import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 600
    height: 400

    Component { id: longTextComponent; LongText { width: 500; font.pixelSize: 14 } }
    Component {
        id: wholeTextComponent
        Text { width: 500; font.pixelSize: 14; wrapMode: Text.Wrap; textFormat: Text.PlainText }
    }

    TestCase {
        name: "LongText"
        when: windowShown

        function pieces(item) {
            const out = [];
            const column = item.children[0];
            for (let i = 0; i < column.children.length; ++i) {
                if (column.children[i].objectName === "textPiece")
                    out.push(column.children[i]);
            }
            return out.sort((a, b) => a.y - b.y);
        }

        function test_everyCharacterIsLaidOut_data() {
            const words = "Budget review and launch plan. ".repeat(1700);
            return [
                { tag: "words", text: words },
                { tag: "paragraphs", text: "Budget review and launch plan.\n\n".repeat(1600) },
                { tag: "short lines", text: "ab\n".repeat(17000) },
                { tag: "one unbroken run", text: "W".repeat(50000) },
                { tag: "after a short text", text: words, before: "Short." },
            ];
        }
        // A long text is laid out a piece at a time, the first at once, and
        // in the end every character is on the page, in order; no piece is
        // longer than a text item lays out quickly.
        function test_everyCharacterIsLaidOut(data) {
            const item = createTemporaryObject(longTextComponent, root, { text: data.before || data.text });
            if (data.before) {
                tryVerify(() => item.complete);
                item.text = data.text;
            }
            verify(pieces(item).length >= 1, "the first piece is laid out at once");
            verify(!item.complete, "the rest comes later");
            tryVerify(() => item.complete, 20000);
            const shown = pieces(item);
            verify(shown.length > 10, shown.length + " pieces");
            let joined = "";
            for (const piece of shown) {
                verify(piece.text.length <= 2000, piece.text.length + " characters in one piece");
                compare(piece.textFormat, Text.PlainText);
                joined += piece.text;
            }
            const noBreaks = s => s.replace(/[\r\n]/g, "");
            compare(noBreaks(joined), noBreaks(data.text));
            const last = shown[shown.length - 1];
            compare(last.y + last.height, item.height);
            verify(item.height > 30 * 20, "" + item.height);
        }

        function test_aLongParagraphReadsAsOne_data() {
            const words = "Budget review and launch plan, with the figures. ".repeat(250);
            return [
                { tag: "words", text: words },
                { tag: "after a short line", text: "Notes.\n" + words },
                { tag: "one unbroken run", text: "W".repeat(9000) },
                { tag: "narrower", text: words, width: 260 },
            ];
        }
        // A paragraph longer than a piece reads as one: its pieces end where
        // its lines end anyway, so they take the lines the whole paragraph
        // takes in one text item, also once the width changes.
        function test_aLongParagraphReadsAsOne(data) {
            const item = createTemporaryObject(longTextComponent, root, { text: data.text });
            const whole = createTemporaryObject(wholeTextComponent, root, { text: data.text });
            for (const width of data.width ? [500, data.width] : [500]) {
                item.width = width;
                whole.width = width;
                tryVerify(() => item.complete && pieces(item).length > 2, 20000);
                let lines = 0;
                let joined = "";
                for (const piece of pieces(item)) {
                    lines += piece.lineCount;
                    joined += piece.text;
                }
                compare(joined.replace(/\n/g, ""), data.text.replace(/\n/g, ""));
                compare(lines, whole.lineCount, "lines at width " + width);
                fuzzyCompare(item.height, whole.height, 1);
            }
        }

        // A short text is one item as wide as its words, as a box that fits
        // its text needs.
        function test_shortTextIsOnePiece() {
            const item = createTemporaryObject(longTextComponent, root, { text: "Budget review." });
            compare(pieces(item).length, 1);
            verify(item.complete);
            verify(item.implicitWidth > 20 && item.implicitWidth < 300, "" + item.implicitWidth);
            compare(item.implicitHeight, pieces(item)[0].height);
        }
    }
}
