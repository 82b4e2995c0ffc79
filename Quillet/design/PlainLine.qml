import QtQuick
import Quillet

// One line of text from outside (the service, other people, other
// applications, file names): plain text, so markup shows as typed and nothing
// is fetched, and cut before layout, since a long unbroken run takes seconds
// to lay out. The caller keeps the whole text; only the shown copy is cut.
Text {
    /// The whole text.
    property string fullText
    /// How much of it is shown at most, before an ellipsis.
    property int maxLength: 500

    text: PlainText.cut(fullText, maxLength)
    textFormat: Text.PlainText
    // Its own direction, at the layout's edge, beside what stands before it.
    horizontalAlignment: Text.AlignLeft
    elide: Text.ElideRight
    maximumLineCount: 1
    color: QuilletPalette.textPrimary
}
