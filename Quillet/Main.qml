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
            Menu {
                title: "Quillet"
                MenuItem {
                    text: "Check for Updates…"
                    visible: Shell.canCheckForUpdates
                    height: visible ? implicitHeight : 0
                    onTriggered: Shell.checkForUpdatesLater()
                }
                MenuSeparator { visible: Shell.canCheckForUpdates; height: visible ? implicitHeight : 0 }
                MenuItem {
                    text: "Quit Quillet"
                    onTriggered: Shell.quit()
                }
            }
            Menu {
                title: "Record"
                PlainMenuItem {
                    label: Shell.startStopTitle
                    enabled: Shell.startStopEnabled
                    onTriggered: Shell.startStopRecording()
                }
                MenuItem {
                    text: "Cancel Recording"
                    visible: Shell.cancelAvailable
                    height: visible ? implicitHeight : 0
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

    Component.onCompleted: Shell.mainWindowShown()
}
