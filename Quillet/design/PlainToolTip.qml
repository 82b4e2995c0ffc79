import QtQuick
import QtQuick.Controls.Basic
import Quillet

// A tool tip whose text may come from outside, shown as plain text (a stock
// tool tip reads its text as markup). Give it as `label`, not `text`.
ToolTip {
    id: tip
    /// The text, shown as plain text and cut before layout.
    property string label

    contentItem: Text {
        text: PlainText.cut(tip.label, 2000)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: tip.font
        color: tip.palette.toolTipText
    }
}
