import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The top of the comments card: its title, the failure of the last load,
// or the note that there are none yet.
ColumnLayout {
    id: head
    required property RecordingDetailPage page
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
        message: head.page.commentsLoadError
        onRetry: head.page.loadCommentsLater()
    }
    Text {
        objectName: "noComments"
        visible: head.page.commentRows.count === 0 && head.page.commentsLoadError === ""
        text: qsTr("No comments yet.")
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textMuted
    }
}
