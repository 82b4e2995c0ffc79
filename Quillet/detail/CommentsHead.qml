import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The top of the comments card: its title, or the note that there are none
// yet (also when they could not be loaded).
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
    Text {
        objectName: "noComments"
        visible: head.page !== null && head.page.commentRows.count === 0
        text: qsTr("No comments yet.")
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textMuted
    }
}
