import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The comments of a recording: the list, the composer and the last failure.
SoftCard {
    id: card
    required property RecordingDetailPage page

    padding: 16
    cornerRadius: 28

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Text {
            text: qsTr("Comments")
            font.pixelSize: QuilletTheme.fontHeadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        LoadFailure {
            objectName: "commentsLoadError"
            Layout.fillWidth: true
            inline: true
            message: card.page.commentsLoadError
            onRetry: card.page.loadCommentsLater()
        }
        Text {
            objectName: "noComments"
            visible: card.page.commentRows.count === 0 && card.page.commentsLoadError === ""
            text: qsTr("No comments yet.")
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textMuted
        }
        Repeater {
            objectName: "commentRows"
            model: card.page.commentRows
            delegate: RowLayout {
                id: row
                required property var modelData
                readonly property var author: modelData.authorName
                objectName: "commentRow"
                Layout.fillWidth: true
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
                            Text {
                                objectName: "authorName"
                                text: row.author === null || row.author === undefined ? qsTr("You") : PlainText.cut(row.author, PlainText.line)
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontCaption
                                font.weight: Font.DemiBold
                                color: QuilletPalette.textPrimary
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                // Re-read every minute so the age keeps counting.
                                property int tick: 0
                                text: { tick; return Format.relativeDateTime(row.modelData.createdAt) }
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontCaption2
                                color: QuilletPalette.textMuted
                                Timer { interval: 60000; running: true; repeat: true; onTriggered: parent.tick++ }
                            }
                        }
                        Text {
                            objectName: "commentBody"
                            Layout.fillWidth: true
                            text: PlainText.cut(row.modelData.body, PlainText.passage)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: QuilletTheme.fontCallout
                            color: QuilletPalette.textPrimary
                        }
                        Button {
                            objectName: "deleteComment"
                            visible: card.page.isOwnComment(row.modelData.userId)
                            text: qsTr("Delete")
                            padding: 0
                            background: null
                            contentItem: Text {
                                text: qsTr("Delete")
                                font.pixelSize: QuilletTheme.fontCaption
                                color: QuilletPalette.textMuted
                            }
                            onClicked: card.page.deleteCommentLater(row.modelData.id)
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(120, Math.max(56, composer.implicitHeight))
                TextArea {
                    id: composer
                    objectName: "commentComposer"
                    text: card.page.commentText
                    textFormat: Text.PlainText
                    onTextChanged: if (card.page.commentText !== text) card.page.commentText = text
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: QuilletTheme.fontCallout
                    color: QuilletPalette.textPrimary
                    background: Rectangle {
                        radius: 6
                        color: "transparent"
                        border.width: 1
                        border.color: QuilletPalette.border
                    }
                }
            }
            ToolButton {
                objectName: "postComment"
                Layout.alignment: Qt.AlignBottom
                enabled: card.page.canPostComment
                Accessible.name: qsTr("Post comment")
                background: null
                contentItem: SymbolIcon {
                    symbol: "arrow.up.circle.fill"
                    size: QuilletTheme.fontTitle2 + 4
                    color: card.page.hasCommentText ? QuilletPalette.accent : QuilletPalette.textMuted
                }
                onClicked: card.page.postCommentLater()
            }
        }
        Text {
            objectName: "commentError"
            visible: card.page.commentError !== ""
            text: card.page.commentError
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.danger
        }
    }
}
