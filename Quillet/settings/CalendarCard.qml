import QtQuick
import QtQuick.Layouts
import Quillet

// The Google Calendar card, shown while the service offers it: connected or
// not (Connect / Disconnect), or a retry when its status could not be read.
SettingsCard {
    id: card
    required property CalendarConnectionModel calendar

    objectName: "calendarCard"
    visible: card.calendar.cardShown
    title: "Google Calendar"
    systemImage: "calendar"
    contentSpacing: 12

    CaptionText {
        text: "Get a reminder a few minutes before each meeting starts, with one tap to record it. "
              + "Read-only \u2014 Quillet never changes your calendar."
        color: QuilletPalette.textSecondary
    }
    RowLayout {
        objectName: "calendarLoadFailedRow"
        visible: !card.calendar.hasStatus
        Layout.fillWidth: true
        CaptionText { text: "Couldn't load Google Calendar status." }
        LinkButton {
            objectName: "calendarRetry"
            text: "Try again"
            weight: Font.Normal
            onClicked: card.calendar.loadStatusLater()
        }
    }
    RowLayout {
        objectName: "calendarConnectedRow"
        visible: card.calendar.hasStatus && card.calendar.connected
        Layout.fillWidth: true
        SymbolLabel {
            symbol: "checkmark.circle.fill"
            text: "Connected"
            tint: QuilletPalette.success
            pixelSize: QuilletTheme.fontCallout
        }
        Item { Layout.fillWidth: true }
        QuilletSecondaryButton {
            objectName: "calendarDisconnect"
            enabled: !card.calendar.busy
            text: "Disconnect"
            onClicked: card.calendar.disconnectLater()
            contentItem: ButtonLabel {
                text: "Disconnect"
                tint: QuilletPalette.danger
            }
        }
    }
    QuilletPrimaryButton {
        objectName: "calendarConnect"
        visible: card.calendar.hasStatus && !card.calendar.connected
        enabled: !card.calendar.busy
        text: "Connect Google Calendar"
        onClicked: card.calendar.connectLater()
        contentItem: Item {
            implicitWidth: connectLabel.implicitWidth
            implicitHeight: connectLabel.implicitHeight
            ButtonLabel {
                id: connectLabel
                anchors.centerIn: parent
                visible: !card.calendar.busy
                symbol: "calendar.badge.plus"
                text: "Connect Google Calendar"
                tint: QuilletPalette.onAccent
            }
            Spinner {
                anchors.centerIn: parent
                visible: card.calendar.busy
                color: QuilletPalette.onAccent
            }
        }
    }
    CaptionText {
        objectName: "calendarError"
        visible: card.calendar.error !== ""
        text: card.calendar.error
        color: QuilletPalette.danger
    }
}
