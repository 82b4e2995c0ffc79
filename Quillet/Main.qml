import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

ApplicationWindow {
    id: window
    title: "Quillet"
    width: 1240
    height: 800
    minimumWidth: 1000
    minimumHeight: 640
    visible: true
    color: QuilletPalette.background

    // Basic controls (menus, tool tips, dialogs) take their colours from here.
    palette.window: QuilletPalette.surface
    palette.windowText: QuilletPalette.textPrimary
    palette.base: QuilletPalette.surface
    palette.alternateBase: QuilletPalette.surfaceMuted
    palette.text: QuilletPalette.textPrimary
    palette.button: QuilletPalette.surfaceRaised
    palette.buttonText: QuilletPalette.textPrimary
    palette.highlight: QuilletPalette.accent
    palette.highlightedText: QuilletPalette.onAccent
    palette.light: QuilletPalette.surfaceMuted
    palette.mid: QuilletPalette.border
    palette.dark: QuilletPalette.borderStrong
    palette.toolTipBase: QuilletPalette.surfaceRaised
    palette.toolTipText: QuilletPalette.textPrimary
    palette.placeholderText: QuilletPalette.textMuted

    // The menus, and the appearance toggle at the trailing end of the same bar.
    menuBar: Rectangle {
        implicitHeight: bar.implicitHeight
        color: QuilletPalette.surface
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: QuilletPalette.border }
        MenuBar {
            id: bar
            anchors.left: parent.left
            anchors.right: toggle.left
            background: Item {}
            QuilletMenu {
                objectName: "appMenu"
                title: "Quillet"
                QuilletMenuItem {
                    text: "Check for Updates…"
                    visible: Shell.canCheckForUpdates
                    onTriggered: Shell.checkForUpdatesLater()
                }
                MenuSeparator { visible: Shell.canCheckForUpdates; height: visible ? implicitHeight : 0 }
                QuilletMenuItem {
                    text: "Quit Quillet"
                    onTriggered: Shell.quit()
                }
            }
            QuilletMenu {
                objectName: "recordMenu"
                title: "Record"
                QuilletMenuItem {
                    objectName: "startStopItem"
                    // Plain: the shortcut's keys may be the desktop's words.
                    label: Shell.startStopTitle
                    enabled: Shell.startStopEnabled
                    onTriggered: Shell.startStopRecording()
                }
                QuilletMenuItem {
                    text: "Cancel Recording"
                    visible: Shell.cancelAvailable
                    onTriggered: Shell.cancelRecording()
                }
            }
        }
        ThemeToggle {
            id: toggle
            // The welcome screen carries its own toggle.
            visible: AppState.isSignedIn
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Shortcut {
        sequence: "Ctrl+."
        enabled: Shell.cancelAvailable
        onActivated: Shell.cancelRecording()
    }
    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: Shell.quit()
    }

    RootView {
        anchors.fill: parent
    }

    // The outcome of "Check for Updates…" and other messages of the shell.
    QuilletDialog {
        id: alert
        objectName: "alertDialog"
        cancelText: ""
    }
    Connections {
        target: Shell
        function onAlertRequested(title, text) {
            alert.title = title;
            alert.message = text;
            alert.open();
        }
    }

    Component.onCompleted: Shell.mainWindowShown()
}
