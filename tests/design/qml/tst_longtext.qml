import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 600
    height: 400

    Component { id: longTextComponent; LongText { width: 500; font.pixelSize: 14 } }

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
