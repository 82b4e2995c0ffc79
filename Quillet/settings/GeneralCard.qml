import QtQuick
import QtQuick.Layouts
import Quillet

// The General card: opening at login, whose words name the desktop's quick
// recorder and shortcut, and why there is no shortcut when there is none.
SettingsCard {
    id: card
    required property LocalSettingsModel local
    /// The desktop shows a status area (tray).
    required property bool hasStatusArea
    /// The recording shortcut as the user types it; empty while there is none.
    required property string shortcutText
    /// Why there is no shortcut; empty while there is one.
    required property string shortcutUnavailableReason

    objectName: "generalCard"
    title: "General"
    systemImage: "gearshape"
    contentSpacing: 12

    SettingsToggle {
        objectName: "launchAtLoginToggle"
        title: "Open Quillet at login"
        // The shortcut is named only while it works.
        detail: card.hasStatusArea
                ? (card.shortcutText !== ""
                   ? "Keep the tray's quick recorder ready so " + card.shortcutText
                     + " can start a recording any time."
                   : "Keep the tray's quick recorder ready to start a recording any time.")
                : (card.shortcutText !== ""
                   ? "Keep the quick recorder ready so " + card.shortcutText
                     + " or the Record menu can start a recording any time."
                   : "Keep the quick recorder ready so the Record menu can start a recording any time.")
        value: card.local.launchAtLogin
        onToggled: on => card.local.launchAtLogin = on
    }
    // Why there is no shortcut. Wrapped at the card's width
    // before the card measures it, so the rows above keep their places.
    Item {
        Layout.fillWidth: true
        visible: shortcutReason.text !== ""
        implicitHeight: shortcutReason.implicitHeight
        Text {
            id: shortcutReason
            objectName: "shortcutUnavailable"
            width: parent.width
            text: card.shortcutUnavailableReason
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textMuted
        }
    }
}
