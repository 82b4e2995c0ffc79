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
        cachedShadow: true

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
                visible: exchangeView.exchange.citations.length > 0
                width: parent.width
                height: 1
                color: QuilletPalette.border
            }
            Text {
                visible: exchangeView.exchange.citations.length > 0
                text: "Sources"
                font.pixelSize: QuilletTheme.fontCaption
                font.weight: Font.DemiBold
                color: QuilletPalette.textMuted
            }
            FlowLayout {
                objectName: "sources"
                visible: exchangeView.exchange.citations.length > 0
                width: parent.width
                spacing: 8
                lineSpacing: 8
                Repeater {
                    model: exchangeView.exchange.citations
                    CitationChip {
                        required property var modelData
                        citation: modelData
                        onActivated: exchangeView.openRecording(modelData.recordingId)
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
