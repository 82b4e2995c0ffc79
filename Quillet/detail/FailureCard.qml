import QtQuick
import QtQuick.Layouts
import Quillet

// A failure inside the page: heading, the failure text when there is one,
// and a button that tries again.
SoftCard {
    id: card
    property string heading
    property string message
    property string actionText
    signal actionTriggered()

    padding: 16
    cornerRadius: 28

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 10
        RowLayout {
            spacing: 6
            SymbolIcon { symbol: "exclamationmark.triangle.fill"; size: QuilletTheme.fontHeadline; color: QuilletPalette.danger }
            Text {
                text: card.heading
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontHeadline
                font.weight: Font.DemiBold
                color: QuilletPalette.danger
            }
        }
        Text {
            objectName: "failureMessage"
            Layout.fillWidth: true
            visible: card.message !== ""
            // Often the service's words: cut before layout.
            text: PlainText.cut(card.message, PlainText.passage)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textSecondary
        }
        QuilletPrimaryButton {
            objectName: "failureAction"
            text: card.actionText
            onClicked: card.actionTriggered()
        }
    }
}
