import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One highlight of a transcript: its text and start time; a click seeks there.
AbstractButton {
    id: entry
    /// A TranscriptHighlight.
    required property var modelData
    signal seek(real seconds)

    objectName: "highlightRow"
    Accessible.role: Accessible.Button
    Accessible.name: PlainText.cut(modelData.text, PlainText.line)
    onClicked: entry.seek(modelData.startTime)
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing {}
    contentItem: RowLayout {
        spacing: 6
        SymbolIcon { symbol: "bookmark.fill"; size: 11; color: QuilletPalette.warning }
        Text {
            Layout.fillWidth: true
            text: PlainText.cut(entry.modelData.text, PlainText.passage)
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textPrimary
        }
        Text {
            text: Format.duration(entry.modelData.startTime)
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textMuted
        }
    }
}
