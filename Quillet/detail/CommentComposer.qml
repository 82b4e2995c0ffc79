import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The foot of the comments card: a divider, the composer with its post
// button, and the failure of the last post or delete.
ColumnLayout {
    id: foot
    // Null while the page that made this foot is let go.
    required property RecordingDetailPage page
    spacing: 12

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
                // No label or placeholder of its own: the card's title says what it is for.
                Accessible.name: qsTr("Comment")
                // Tab and Shift+Tab leave the composer: a comment has no use
                // for tab characters, and the keyboard must not be held here.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                text: foot.page ? foot.page.commentText : ""
                textFormat: Text.PlainText
                onTextChanged: if (foot.page && foot.page.commentText !== text) foot.page.commentText = text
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
            enabled: foot.page !== null && foot.page.canPostComment
            Accessible.name: qsTr("Post comment")
            background: null
            contentItem: SymbolIcon {
                symbol: "arrow.up.circle.fill"
                size: QuilletTheme.fontTitle2 + 4
                color: foot.page && foot.page.hasCommentText ? QuilletPalette.accent : QuilletPalette.textMuted
            }
            onClicked: if (foot.page) foot.page.postCommentLater()
        }
    }
    Text {
        objectName: "commentError"
        visible: text !== ""
        text: foot.page ? foot.page.commentError : ""
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.danger
    }
}
