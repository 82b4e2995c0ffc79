import QtQuick
import Quillet

// The Notifications card: the switch for the alert that a summary is ready.
SettingsCard {
    id: card
    required property LocalSettingsModel local

    objectName: "notificationsCard"
    title: "Notifications"
    systemImage: "bell"
    contentSpacing: 14

    SettingsToggle {
        objectName: "notificationsToggle"
        title: "Summary ready alerts"
        detail: "Get notified when a recording finishes transcribing and summarizing."
        value: card.local.notificationsEnabled
        onToggled: on => card.local.notificationsEnabled = on
    }
}
