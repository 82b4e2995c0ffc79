import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

ApplicationWindow {
    id: window
    title: "Quillet"
    // The size of a first launch; the app shows the window where it was
    // left, within the screen (WindowPlacement).
    width: 1240
    height: 800
    minimumWidth: 1000
    minimumHeight: 640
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
            // Each entry opens and closes its own menu. The stock bar keeps
            // an entry lit after its menu closes under the pointer (Escape,
            // a shortcut) and then takes the next click on it to close the
            // menu it thinks is open; here a closed menu leaves nothing behind.
            delegate: MenuBarItem {
                id: entry
                hoverEnabled: false
                Accessible.name: text
                readonly property bool lit: menu !== null && (menu.visible || pointer.containsMouse)
                background: Rectangle {
                    radius: QuilletTheme.radiusSm - 2
                    color: entry.lit ? QuilletPalette.surfaceMuted : "transparent"
                }
                contentItem: Text {
                    text: entry.text
                    textFormat: Text.PlainText
                    font: entry.font
                    color: QuilletPalette.textPrimary
                    verticalAlignment: Text.AlignVCenter
                }
                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    onPressed: {
                        if (entry.menu.visible)
                            entry.menu.close();
                        else
                            bar.openMenuOf(entry);
                    }
                    // With a menu of the bar open, the pointer moving onto
                    // another entry opens that one instead.
                    onContainsMouseChanged: {
                        if (containsMouse && !entry.menu.visible && bar.anyMenuOpen())
                            bar.openMenuOf(entry);
                    }
                }
            }
            function anyMenuOpen() {
                for (let i = 0; i < count; ++i) {
                    if (menuAt(i).visible)
                        return true;
                }
                return false;
            }
            function openMenuOf(entry) {
                for (let i = 0; i < count; ++i) {
                    if (menuAt(i) !== entry.menu)
                        menuAt(i).close();
                }
                // A press on its own entry is the entry's to handle (it closes the menu).
                entry.menu.closePolicy = Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent;
                entry.menu.popup(entry, 0, entry.height);
            }
            // The keyboard's way through the menus: F10 opens the first, and
            // Left and Right in an open menu open its neighbours.
            function openMenuAt(index) {
                const entry = itemAt((index + count) % count);
                if (entry)
                    openMenuOf(entry);
            }
            function openNextTo(menu, step) {
                for (let i = 0; i < count; ++i) {
                    if (menuAt(i) === menu)
                        openMenuAt(i + step);
                }
            }
            QuilletMenu {
                id: appMenu
                objectName: "appMenu"
                title: "Quillet"
                Shortcut { sequence: "Left"; enabled: appMenu.visible; onActivated: bar.openNextTo(appMenu, -1) }
                Shortcut { sequence: "Right"; enabled: appMenu.visible; onActivated: bar.openNextTo(appMenu, 1) }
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
                id: recordMenu
                objectName: "recordMenu"
                title: "Record"
                Shortcut { sequence: "Left"; enabled: recordMenu.visible; onActivated: bar.openNextTo(recordMenu, -1) }
                Shortcut { sequence: "Right"; enabled: recordMenu.visible; onActivated: bar.openNextTo(recordMenu, 1) }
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
        sequence: "F10"
        onActivated: bar.openMenuAt(0)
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
