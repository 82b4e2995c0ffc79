import QtQuick
import QtQuick.Layouts
import Quillet

// The General card: opening at login, whose one line of detail names the
// desktop's quick recorder and, while it works, the shortcut.
SettingsCard {
    id: card
    required property LocalSettingsModel local
    /// The desktop shows a status area (tray).
    required property bool hasStatusArea
    /// The recording shortcut as the user types it; empty while there is none.
    required property string shortcutText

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
}
