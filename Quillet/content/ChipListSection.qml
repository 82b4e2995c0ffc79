import QtQuick
import QtQuick.Layouts
import Quillet

// A card of words as chips that wrap over lines, under a header.
SoftCard {
    id: card
    property string title
    property string systemImage
    /// The words, in order.
    property var words: []

    cornerRadius: 28

    ColumnLayout {
        width: card.availableWidth
        spacing: 12
        SectionLabel { title: card.title; systemImage: card.systemImage }
        FlowLayout {
            Layout.fillWidth: true
            spacing: 8
            lineSpacing: 8
            Repeater {
                model: card.words
                delegate: TagChip {
                    required property string modelData
                    objectName: "chip"
                    text: modelData
                    maximumWidth: parent ? parent.width : 0
                }
            }
        }
    }
}
