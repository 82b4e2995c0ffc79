import QtQuick
import QtQuick.Layouts
import Quillet

// The Custom Vocabulary card: the field that adds a word, and the words
// kept as transcription hints, each with its Remove.
SettingsCard {
    id: card
    required property VocabularyModel vocabulary

    objectName: "vocabularyCard"
    title: "Custom Vocabulary"
    systemImage: "text.badge.plus"
    contentSpacing: 12

    CaptionText {
        text: "These words are used as hints to improve transcription accuracy for names, technical "
              + "terms, or jargon."
    }
    RowLayout {
        Layout.fillWidth: true
        QuilletTextField {
            id: vocabField
            objectName: "vocabularyField"
            Layout.fillWidth: true
            placeholderText: "Add a word or name..."
            text: card.vocabulary.newWord
            onTextEdited: card.vocabulary.newWord = text
            onAccepted: card.vocabulary.addWordLater()
        }
        QuilletSecondaryButton {
            objectName: "vocabularyAdd"
            text: "Add"
            enabled: card.vocabulary.canAdd
            onClicked: card.vocabulary.addWordLater()
        }
    }
    LoadFailure {
        objectName: "vocabularyLoadError"
        Layout.fillWidth: true
        inline: true
        message: card.vocabulary.loadError
        offersRetry: false
    }
    CaptionText {
        objectName: "vocabularyError"
        visible: card.vocabulary.error !== ""
        text: card.vocabulary.error
        color: QuilletPalette.danger
    }
    Text {
        objectName: "vocabularyEmpty"
        visible: card.vocabulary.words.count === 0 && card.vocabulary.loadError === ""
        topPadding: 4
        bottomPadding: 4
        text: "No custom words yet."
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textMuted
    }
    BoundedListView {
        objectName: "vocabularyWords"
        maximumHeight: 320
        spacing: 4
        model: card.vocabulary.words
        delegate: Rectangle {
            id: wordRow
            objectName: "vocabularyWord"
            required property var modelData
            readonly property string wordId: modelData.id
            readonly property string shownWord: PlainText.cut(modelData.word, 500)
            width: ListView.view.width
            implicitHeight: wordLine.implicitHeight + 12
            radius: 8
            color: QuilletPalette.surfaceMuted
            RowLayout {
                id: wordLine
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                Text {
                    Layout.fillWidth: true
                    text: wordRow.shownWord
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: QuilletTheme.fontCallout
                    color: QuilletPalette.textPrimary
                }
                LinkButton {
                    text: "Remove"
                    weight: Font.Normal
                    tint: QuilletPalette.danger
                    Accessible.name: "Remove " + PlainText.cut(wordRow.modelData.word, 500)
                    onClicked: card.vocabulary.removeWordLater(wordRow.modelData.id)
                }
            }
        }
    }
}
