import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillet

// One row that chooses which application's sound a recording includes besides
// the microphone: a switch, the chosen application, and a menu of applications.
Column {
    id: toggle
    /// The settings the choice is written to.
    required property QtObject preferences
    /// The host forbids changes (while recording, for instance).
    property bool disabled: false
    /// The state behind the row; hosts read the chosen target from it. The
    /// one made here lists this desktop's applications; a host may give one
    /// that lists them from elsewhere.
    property SystemAudioToggleModel model: SystemAudioToggleModel {
        preferences: toggle.preferences
    }

    spacing: 6

    Binding {
        target: toggle.model
        property: "disabled"
        value: toggle.disabled
    }

    Component.onCompleted: toggle.model.handleAppear()
    onVisibleChanged: if (visible) toggle.model.handleAppear()

    component AppIcon: IconImage {
        property string icon
        readonly property bool isPath: icon.startsWith("/")
        name: isPath ? "" : icon
        source: isPath ? "file://" + icon : ""
        fillMode: Image.PreserveAspectFit
    }

    // The row: a switch, the application (or the invitation), a spinner while loading.
    component RowLabel: RowLayout {
        spacing: 8

        Rectangle {
            objectName: "switchTrack"
            implicitWidth: 26
            implicitHeight: 15
            radius: 8
            color: toggle.model.hasTarget ? QuilletPalette.accent : QuilletPalette.border

            Rectangle {
                width: 12
                height: 12
                radius: 6
                anchors.verticalCenter: parent.verticalCenter
                x: (parent.width - width) / 2 + (toggle.model.hasTarget ? 5.5 : -5.5)
                color: QuilletPalette.onAccent
                border.width: 0.5
                border.color: QuilletPalette.borderStrong
                Behavior on x { NumberAnimation { duration: Appearance.reducedMotion ? 0 : 150; easing.type: Easing.OutCubic } }
            }
        }

        RowLayout {
            spacing: 6
            AppIcon {
                visible: toggle.model.hasTarget && toggle.model.rowIcon !== ""
                icon: toggle.model.rowIcon
                sourceSize: Qt.size(14, 14)
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            SymbolIcon {
                visible: toggle.model.hasTarget && toggle.model.rowIcon === ""
                symbol: "app.dashed"
                size: 14
                color: QuilletPalette.textMuted
            }
            Text {
                objectName: "rowTitle"
                text: PlainText.cut(toggle.model.rowTitle, PlainText.line)
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption
                color: QuilletPalette.textSecondary
            }
            Spinner {
                visible: toggle.model.isLoadingTargets
                color: QuilletPalette.textSecondary
            }
        }
    }

    AbstractButton {
        id: menuRow
        objectName: "menuRow"
        visible: toggle.model.hasPermission
        enabled: !toggle.disabled
        opacity: enabled ? 1 : 0.5
        hoverEnabled: true
        Accessible.name: toggle.model.rowTitle
        contentItem: RowLabel {}
        background: Item {}
        onClicked: appMenu.popup(menuRow, 0, menuRow.height + 4)

        QuilletMenu {
            id: appMenu
            objectName: "appMenu"

            QuilletMenuItem {
                text: "Don't include system audio"
                visible: toggle.model.hasTarget
                onTriggered: toggle.model.clearSelection()
            }
            MenuSeparator {
                visible: toggle.model.hasTarget
                height: visible ? implicitHeight : 0
            }
            QuilletMenuItem {
                text: "Running Now"
                enabled: false
                font.bold: true
                visible: toggle.model.runningTargets.length > 0
            }
            Repeater {
                model: toggle.model.runningTargets
                delegate: QuilletMenuItem {
                    required property var modelData
                    label: modelData.title
                    iconPath: modelData.icon
                    onTriggered: toggle.model.select(modelData.id)
                }
            }
            QuilletMenuItem {
                text: "Also Installed"
                enabled: false
                font.bold: true
                visible: toggle.model.installedTargets.length > 0
            }
            Repeater {
                model: toggle.model.installedTargets
                delegate: QuilletMenuItem {
                    required property var modelData
                    label: modelData.title
                    iconPath: modelData.icon
                    onTriggered: toggle.model.select(modelData.id)
                }
            }
            QuilletMenuItem {
                objectName: "emptyLine"
                text: "No apps found — open your meeting app first."
                enabled: false
                visible: toggle.model.showsEmptyList
            }
            MenuSeparator {}
            QuilletMenuItem {
                text: "Refresh app list"
                onTriggered: toggle.model.refresh()
            }
        }
    }

    AbstractButton {
        objectName: "requestRow"
        visible: !toggle.model.hasPermission
        enabled: !toggle.disabled && !toggle.model.isLoadingTargets
        opacity: enabled ? 1 : 0.5
        Accessible.name: toggle.model.rowTitle
        contentItem: RowLabel {}
        background: Item {}
        onClicked: toggle.model.requestPermission()
    }

    AbstractButton {
        objectName: "settingsNotice"
        visible: toggle.model.permissionDenied
        width: Math.min(implicitWidth, toggle.width > 0 ? toggle.width : implicitWidth)
        contentItem: Text {
            text: "System audio access needed — open Settings"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: QuilletTheme.fontCaption2
            color: QuilletPalette.danger
        }
        background: Item {}
        onClicked: toggle.model.openSettings()
    }

    Text {
        objectName: "loadError"
        visible: !toggle.model.permissionDenied && toggle.model.loadError !== ""
        text: toggle.model.loadError
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCaption2
        color: QuilletPalette.textMuted
    }
}
