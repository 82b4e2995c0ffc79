import QtQuick
import QtQuick.Layouts
import Quillet

// The panel that hangs from the tray icon: the quick recorder's popover, or a
// start/stop control while the popover is not part of the application.
Window {
    id: popup
    width: 320
    height: content.implicitHeight
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: QuilletPalette.background
    onActiveChanged: if (!active) hide()

    Item {
        id: content
        width: parent.width
        implicitHeight: host.built ? Math.max(host.screenImplicitHeight, 120) : fallback.implicitHeight + 32

        ScreenHost {
            id: host
            anchors.fill: parent
            name: "popover"
            visible: built
            screenProperties: ({ model: Shell.quickRecorder })
        }
        Connections {
            target: host.screen
            function onMainWindowRequested() { Shell.showMainWindow() }
            function onQuitRequested() { Shell.quit() }
        }
        ColumnLayout {
            id: fallback
            visible: !host.built
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 12
            Text {
                text: "Quillet"
                font.pixelSize: QuilletTheme.fontTitle3
                font.weight: Font.Bold
                color: QuilletPalette.textPrimary
            }
            QuilletPrimaryButton {
                fullWidth: true
                text: Shell.startStopTitle
                enabled: Shell.startStopEnabled
                onClicked: Shell.startStopRecording()
            }
            QuilletSecondaryButton {
                fullWidth: true
                text: "Open Quillet"
                onClicked: {
                    popup.hide();
                    Shell.showMainWindow();
                }
            }
        }
    }
}
