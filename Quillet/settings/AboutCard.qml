import QtQuick
import QtQuick.Layouts
import Quillet

// The About card: the application's name and version, and a word on AI's mistakes.
SettingsCard {
    id: card
    /// The version line shown at the trailing edge.
    required property string versionText

    objectName: "aboutCard"
    title: "About"
    systemImage: "info.circle"
    contentSpacing: 6

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "Quillet for Linux"
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCallout
            font.weight: Font.Medium
            color: QuilletPalette.textPrimary
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "versionText"
            text: card.versionText
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textMuted
        }
    }
    CaptionText {
        text: "AI may make mistakes. Always verify important details against the original recording."
    }
}
