import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One question of an Ask conversation and the service's answer with its
// sources. Stacked by columns rather than layouts: a long conversation makes
// and reuses many of them as it scrolls.
Column {
    id: exchangeView
    required property var exchange
    /// Asked to open a cited recording (its id).
    signal openRecording(string recordingId)

    spacing: 10

    // The sources, read once. Their chips come in a few milliseconds' worth a
    // turn, as a long text's pieces do: an answer citing hundreds of passages
    // does not hold up a frame while they are made.
    readonly property var citations: exchange.citations
    // Made in turns of their own, never while the exchange itself is being
    // made: the chips' Repeater would then make every one at once.
    onCitationsChanged: {
        shownCitations.clear();
        moreChips.restart();
    }
    function makeChips() {
        const start = Date.now();
        while (shownCitations.count < citations.length && Date.now() - start < 4)
            shownCitations.append({ at: shownCitations.count });
        if (shownCitations.count < citations.length)
            moreChips.restart();
    }
    Component.onCompleted: moreChips.restart()
    ListModel { id: shownCitations }
    // A timer of the item's own: a call left waiting would run on an item that is gone.
    Timer {
        id: moreChips
        interval: 0
        onTriggered: exchangeView.makeChips()
    }

    Rectangle {
        width: parent.width
        height: questionText.implicitHeight + 24
        radius: 12
        color: QuilletPalette.accentSoft
        LongText {
            id: questionText
            objectName: "questionText"
            anchors.fill: parent
            anchors.margins: 12
            text: exchangeView.exchange.question
            font.pixelSize: QuilletTheme.fontHeadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
    }

    SoftCard {
        width: parent.width
        padding: 16
        cornerRadius: 28

        Column {
            width: parent.width
            spacing: 12

            LongText {
                objectName: "answerText"
                visible: exchangeView.exchange.found
                width: parent.width
                text: exchangeView.exchange.found ? exchangeView.exchange.answer : ""
                font.pixelSize: QuilletTheme.fontBody
                color: QuilletPalette.textPrimary
            }
            // An answer that found nothing says so beside a magnifying glass;
            // made only then, as a long conversation makes many exchanges.
            Loader {
                active: !exchangeView.exchange.found
                visible: active
                width: parent.width
                sourceComponent: RowLayout {
                    spacing: 8
                    SymbolIcon {
                        symbol: "magnifyingglass"
                        size: 14
                        color: QuilletPalette.textSecondary
                        Layout.alignment: Qt.AlignTop
                    }
                    LongText {
                        objectName: "notFoundText"
                        Layout.fillWidth: true
                        text: exchangeView.exchange.answer !== "" ? exchangeView.exchange.answer
                                                                   : "I couldn't find anything about that yet."
                        font.pixelSize: QuilletTheme.fontBody
                        color: QuilletPalette.textSecondary
                    }
                }
            }

            Rectangle {
                visible: exchangeView.citations.length > 0
                width: parent.width
                height: 1
                color: QuilletPalette.border
            }
            Text {
                visible: exchangeView.citations.length > 0
                text: "Sources"
                font.pixelSize: QuilletTheme.fontCaption
                font.weight: Font.DemiBold
                color: QuilletPalette.textMuted
            }
            FlowLayout {
                objectName: "sources"
                visible: exchangeView.citations.length > 0
                width: parent.width
                spacing: 8
                lineSpacing: 8
                Repeater {
                    model: shownCitations
                    CitationChip {
                        required property int at
                        citation: exchangeView.citations[at]
                        onActivated: exchangeView.openRecording(citation.recordingId)
                    }
                }
            }

            Text {
                width: parent.width
                text: "AI may make mistakes. Open a source to verify."
                wrapMode: Text.Wrap
                font.pixelSize: QuilletTheme.fontCaption2
                color: QuilletPalette.textMuted
            }
        }
    }
}
