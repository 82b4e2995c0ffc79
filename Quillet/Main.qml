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
        // Part of the window whatever it shows: the splash, the welcome
        // screen and the main window, so no screen carries one of its own.
        ThemeToggle {
            id: toggle
            objectName: "windowThemeToggle"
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

    // The outcome of "Check for Updates…" and other messages of the shell:
    // a window of its own, which leaves the main window where it is (closed,
    // or behind another application's).
    Window {
        id: alertWindow
        objectName: "alertWindow"
        transientParent: window.visible ? window : null
        flags: Qt.Dialog
        modality: Qt.ApplicationModal
        title: alertTitle.text
        color: QuilletPalette.surface
        width: alertContent.implicitWidth + 48
        height: alertContent.implicitHeight + 48
        minimumWidth: width
        maximumWidth: width
        minimumHeight: height
        maximumHeight: height

        ColumnLayout {
            id: alertContent
            anchors.centerIn: parent
            spacing: 16
            Text {
                id: alertTitle
                objectName: "dialogTitle"
                Layout.preferredWidth: 320
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: QuilletTheme.fontTitle3
                font.weight: Font.DemiBold
                color: QuilletPalette.textPrimary
            }
            Text {
                id: alertMessage
                objectName: "dialogMessage"
                Layout.preferredWidth: 320
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textSecondary
            }
            // The one button, the default: Return presses it too.
            QuilletPrimaryButton {
                objectName: "dialogAccept"
                Layout.alignment: Qt.AlignRight
                text: qsTr("OK")
                focus: true
                onClicked: alertWindow.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
    Connections {
        target: Shell
        function onAlertRequested(title, text) {
            alertTitle.text = title;
            alertMessage.text = text;
            alertWindow.show();
            alertWindow.raise();
            alertWindow.requestActivate();
        }
    }

    // The launch work runs each time the window's content is shown: at the
    // first show, and again when the window, once closed, is opened again.
    // Brought back from the minimized or hidden state, it was not closed.
    property bool contentShown: false
    onVisibleChanged: {
        if (visible && !contentShown) {
            contentShown = true;
            Shell.mainWindowShown();
        }
    }
    onClosing: contentShown = false
}
