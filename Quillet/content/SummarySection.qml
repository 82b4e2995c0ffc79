import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The AI summary card: the short summary, the detailed one behind a
// disclosure, and the sentiment badge.
SoftCard {
    id: card
    /// The SummaryResponse shown.
    property var summary
    property bool showDetailed: false

    readonly property string shortText: summary ? summary.shortSummary : ""
    readonly property string detailedText: summary ? summary.detailedSummary : ""
    readonly property var sentiment: summary ? summary.blocks.sentiment : undefined

    cornerRadius: 28

    ColumnLayout {
        width: card.availableWidth
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            SectionLabel { title: "AI Summary"; systemImage: "sparkles" }
            Item { Layout.fillWidth: true }
            Loader {
                active: card.sentiment !== undefined && card.sentiment !== null
                sourceComponent: SentimentBadge { sentiment: card.sentiment }
            }
        }
        LongText {
            objectName: "shortSummary"
            visible: card.shortText !== ""
            Layout.fillWidth: true
            text: card.shortText
            font.pixelSize: QuilletTheme.fontBody
            color: QuilletPalette.textPrimary
        }
        ColumnLayout {
            visible: card.detailedText !== ""
            Layout.fillWidth: true
            spacing: 6
            AbstractButton {
                id: disclosure
                objectName: "detailedToggle"
                text: card.showDetailed ? "Hide detailed summary" : "Show detailed summary"
                onClicked: card.showDetailed = !card.showDetailed
                Accessible.role: Accessible.Button
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon {
                        symbol: card.showDetailed ? "chevron.down" : "chevron.right"
                        size: 10
                        color: QuilletPalette.accent
                    }
                    Text {
                        text: disclosure.text
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontSubheadline
                        font.weight: Font.Medium
                        color: QuilletPalette.accent
                    }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                FocusRing {}
            }
            LongText {
                objectName: "detailedSummary"
                visible: card.showDetailed
                Layout.fillWidth: true
                // Laid out only while shown: a hidden text is laid out all the same.
                text: card.showDetailed ? card.detailedText : ""
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textSecondary
            }
        }
    }
}
