import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// A question about this one recording and the service's answer to it. All
// state lives in the page model.
SoftCard {
    id: card
    required property RecordingDetailModel model

    padding: 16
    cornerRadius: 28

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        SectionLabel { title: qsTr("Ask this recording"); systemImage: "questionmark.bubble" }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            QuilletTextField {
                id: field
                objectName: "questionField"
                Layout.fillWidth: true
                placeholderText: qsTr("e.g. What did we decide?")
                text: card.model.question
                onTextEdited: card.model.question = text
                onAccepted: card.model.askLater()
            }
            QuilletPrimaryButton {
                id: askButton
                objectName: "askButton"
                Accessible.name: qsTr("Ask")
                enabled: card.model.canAsk
                contentItem: Item {
                    implicitWidth: 18
                    implicitHeight: 18
                    Spinner { anchors.centerIn: parent; visible: card.model.isAsking; size: 14; color: QuilletPalette.onAccent }
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: !card.model.isAsking
                        symbol: "arrow.up.circle.fill"
                        size: 18
                        color: QuilletPalette.onAccent
                    }
                }
                onClicked: card.model.askLater()
            }
        }
        Text {
            objectName: "askError"
            Layout.fillWidth: true
            visible: card.model.askError !== ""
            // The service's words, cut before layout.
            text: PlainText.cut(card.model.askError, PlainText.passage)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.danger
        }
        Rectangle {
            objectName: "answerBox"
            readonly property var answer: card.model.answer
            Layout.fillWidth: true
            visible: !!answer
            implicitHeight: answerRow.implicitHeight + 24
            radius: 12
            color: QuilletPalette.surfaceMuted
            RowLayout {
                id: answerRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    visible: parent.parent.answer ? !parent.parent.answer.found : false
                    symbol: "magnifyingglass"
                    size: QuilletTheme.fontCallout
                    color: QuilletPalette.textSecondary
                }
                LongText {
                    objectName: "answerText"
                    readonly property var answer: parent.parent.answer
                    Layout.fillWidth: true
                    // The whole answer, wrapped on as many lines as it takes.
                    text: !answer ? "" : (answer.found || answer.answer !== ""
                                          ? answer.answer
                                          : qsTr("I couldn't find that in this recording."))
                    font.pixelSize: QuilletTheme.fontCallout
                    color: answer && answer.found ? QuilletPalette.textPrimary : QuilletPalette.textSecondary
                }
            }
        }
    }
}
