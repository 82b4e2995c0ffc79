import QtQuick
import Quillet

// Text with monospaced digits: a running time ("12:05", "1:02:33") or a
// count ("12 rec"). Every digit takes the room of the widest one, so the
// label neither changes width nor shifts its digits as the time moves on, and
// counts line up. The app's fonts draw proportional figures, and this Qt has
// no way to ask a font for its tabular ones.
Row {
    id: label
    property string text
    property font font
    property color color: QuilletPalette.textPrimary
    readonly property real digitWidth: {
        let widest = 0;
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)));
        return Math.ceil(widest);
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: label.font
    }
    // One cell a character; cells stay while the length does.
    Repeater {
        model: label.text.length
        Text {
            required property int index
            readonly property string character: label.text.charAt(index)
            width: character >= "0" && character <= "9" ? label.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: character
            textFormat: Text.PlainText
            font: label.font
            color: label.color
        }
    }
}
