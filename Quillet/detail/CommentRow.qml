import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One comment: the author's initial, name and age, the text, and Delete on
// one's own.
RowLayout {
    id: row
    required property var modelData
    required property RecordingDetailPage page
    readonly property var author: modelData.authorName
    objectName: "commentRow"
    spacing: 10

    Rectangle {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 30
        implicitHeight: 30
        radius: 15
        color: QuilletPalette.accentSoft
        Text {
            objectName: "avatarLetter"
            anchors.centerIn: parent
            // The first code point, so a name that starts with an emoji keeps it whole.
            text: (row.author === null || row.author === undefined ? "?"
                   : (row.author === "" ? "" : String.fromCodePoint(row.author.codePointAt(0)))).toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            font.bold: true
            color: QuilletPalette.accentHover
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: bubble.implicitHeight + 20
        radius: 8
        color: QuilletPalette.surface
        ColumnLayout {
            id: bubble
            anchors.fill: parent
            anchors.margins: 10
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                // The name gives way to the time: a long one is cut short.
                Text {
                    objectName: "authorName"
                    Layout.fillWidth: true
                    text: row.author === null || row.author === undefined ? qsTr("You") : PlainText.cut(row.author, PlainText.line)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                }
                Text {
                    objectName: "commentTime"
                    // The time since the comment was written, counting on
                    // every second while it is on screen.
                    property int tick: 0
                    text: { tick; return Format.runningTime(row.modelData.createdAt) }
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontCaption2
                    color: QuilletPalette.textMuted
                    Timer { interval: 1000; running: parent.visible; repeat: true; onTriggered: parent.tick++ }
                }
            }
            LongText {
                objectName: "commentBody"
                Layout.fillWidth: true
                text: row.modelData.body
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textPrimary
            }
            Button {
                objectName: "deleteComment"
                visible: row.page !== null && row.page.isOwnComment(row.modelData.userId)
                text: qsTr("Delete")
                padding: 0
                background: null
                contentItem: Text {
                    text: qsTr("Delete")
                    font.pixelSize: QuilletTheme.fontCaption
                    color: QuilletPalette.textMuted
                }
                onClicked: if (row.page) row.page.deleteCommentLater(row.modelData.id)
            }
        }
    }
}
