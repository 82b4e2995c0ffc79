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
    /// The state behind the row; hosts read the chosen target from it.
    readonly property alias model: toggleModel

    spacing: 6

    SystemAudioToggleModel {
        id: toggleModel
        preferences: toggle.preferences
        disabled: toggle.disabled
    }

    Component.onCompleted: toggleModel.handleAppear()
    onVisibleChanged: if (visible) toggleModel.handleAppear()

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
            color: toggleModel.hasTarget ? QuilletPalette.accent : QuilletPalette.border

            Rectangle {
                width: 12
                height: 12
                radius: 6
                anchors.verticalCenter: parent.verticalCenter
                x: (parent.width - width) / 2 + (toggleModel.hasTarget ? 5.5 : -5.5)
                color: QuilletPalette.onAccent
                border.width: 0.5
                border.color: QuilletPalette.borderStrong
                Behavior on x { NumberAnimation { duration: Appearance.reducedMotion ? 0 : 150; easing.type: Easing.OutCubic } }
            }
        }

        RowLayout {
            spacing: 6
            AppIcon {
                visible: toggleModel.hasTarget && toggleModel.rowIcon !== ""
                icon: toggleModel.rowIcon
                sourceSize: Qt.size(14, 14)
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            SymbolIcon {
                visible: toggleModel.hasTarget && toggleModel.rowIcon === ""
                symbol: "app.dashed"
                size: 14
                color: QuilletPalette.textMuted
            }
            Text {
                objectName: "rowTitle"
                text: PlainText.cut(toggleModel.rowTitle, PlainText.line)
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption
                color: QuilletPalette.textSecondary
            }
            Spinner {
                visible: toggleModel.isLoadingTargets
                color: QuilletPalette.textSecondary
            }
        }
    }

    AbstractButton {
        id: menuRow
        objectName: "menuRow"
        visible: toggleModel.hasPermission
        enabled: !toggle.disabled
        opacity: enabled ? 1 : 0.5
        hoverEnabled: true
        Accessible.name: toggleModel.rowTitle
        contentItem: RowLabel {}
        background: Item {}
        onClicked: appMenu.popup(menuRow, 0, menuRow.height + 4)

        QuilletMenu {
            id: appMenu
            objectName: "appMenu"

            QuilletMenuItem {
                text: "Don't include system audio"
                visible: toggleModel.hasTarget
                onTriggered: toggleModel.clearSelection()
            }
            MenuSeparator {
                visible: toggleModel.hasTarget
                height: visible ? implicitHeight : 0
            }
            QuilletMenuItem {
                text: "Running Now"
                enabled: false
                font.bold: true
                visible: toggleModel.runningTargets.length > 0
            }
            Repeater {
                model: toggleModel.runningTargets
                delegate: QuilletMenuItem {
                    required property var modelData
                    label: modelData.title
                    iconPath: modelData.icon
                    onTriggered: toggleModel.select(modelData.id)
                }
            }
            QuilletMenuItem {
                text: "Also Installed"
                enabled: false
                font.bold: true
                visible: toggleModel.installedTargets.length > 0
            }
            Repeater {
                model: toggleModel.installedTargets
                delegate: QuilletMenuItem {
                    required property var modelData
                    label: modelData.title
                    iconPath: modelData.icon
                    onTriggered: toggleModel.select(modelData.id)
                }
            }
            QuilletMenuItem {
                objectName: "emptyLine"
                text: "No apps found — open your meeting app first."
                enabled: false
                visible: toggleModel.showsEmptyList
            }
            MenuSeparator {}
            QuilletMenuItem {
                text: "Refresh app list"
                onTriggered: toggleModel.refresh()
            }
        }
    }

    AbstractButton {
        objectName: "requestRow"
        visible: !toggleModel.hasPermission
        enabled: !toggle.disabled && !toggleModel.isLoadingTargets
        opacity: enabled ? 1 : 0.5
        Accessible.name: toggleModel.rowTitle
        contentItem: RowLabel {}
        background: Item {}
        onClicked: toggleModel.requestPermission()
    }

    AbstractButton {
        objectName: "settingsNotice"
        visible: toggleModel.permissionDenied
        width: Math.min(implicitWidth, toggle.width > 0 ? toggle.width : implicitWidth)
        contentItem: Text {
            text: "System audio access needed — open Settings"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: QuilletTheme.fontCaption2
            color: QuilletPalette.danger
        }
        background: Item {}
        onClicked: toggleModel.openSettings()
    }

    Text {
        objectName: "loadError"
        visible: !toggleModel.permissionDenied && toggleModel.loadError !== ""
        text: toggleModel.loadError
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCaption2
        color: QuilletPalette.textMuted
    }
}
