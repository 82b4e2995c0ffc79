import QtQuick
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

        CommentsHead {
            Layout.fillWidth: true
            page: card.page
        }
        Repeater {
            objectName: "commentRows"
            model: card.page.commentRows
            delegate: CommentRow {
                Layout.fillWidth: true
                page: card.page
            }
        }
        CommentComposer {
            Layout.fillWidth: true
            page: card.page
        }
    }
}
