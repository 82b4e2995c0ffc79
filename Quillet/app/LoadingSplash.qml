import QtQuick
import Quillet

// Shown while the stored session is being restored, and while it waits to be
// tried again because the service could not be reached.
Rectangle {
    color: QuilletPalette.background
    Accessible.role: Accessible.StaticText
    Accessible.name: "Loading"

    Column {
        anchors.centerIn: parent
        spacing: 16
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "waveform.circle.fill"
            size: 56
            color: QuilletPalette.accent
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 16
            color: QuilletPalette.textSecondary
        }
        Text {
            objectName: "restoreWaitingNote"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: AppState.restoreWaiting
            text: "Couldn't reach the server. Trying again…"
            font.pixelSize: QuilletTheme.fontSubheadline
            color: QuilletPalette.textSecondary
        }
    }
}
