import QtQuick
import QtQuick.Layouts
import Quillet

// The Recording & consent card: how Quillet shows that it records, and the
// reminder to ask everyone first.
SettingsCard {
    id: card
    /// The desktop shows a status area (tray).
    required property bool hasStatusArea

    objectName: "consentCard"
    title: "Recording & consent"
    systemImage: "person.2.wave.2"
    contentSpacing: 10

    Text {
        Layout.fillWidth: true
        text: (card.hasStatusArea ? "Quillet never records secretly. The tray icon fills in while recording "
                                   : "Quillet never records secretly. A banner shows in the window while recording ")
              + "and a consent reminder appears every time."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textSecondary
    }
    SymbolLabel {
        Layout.fillWidth: true
        symbol: "info.circle"
        text: "Recording laws vary by location. In many places everyone must consent. Always ask first."
        tint: QuilletPalette.textMuted
    }
}
