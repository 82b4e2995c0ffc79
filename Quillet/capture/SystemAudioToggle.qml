import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillet

// One row that chooses which application's sound a recording includes besides
// the microphone: a switch, the chosen application, and a menu of applications.
Column {
    id: picker
    /// The settings the choice is written to.
    required property QtObject preferences
    /// The host forbids changes (while recording, for instance).
    property bool disabled: false
    /// The state behind the row; hosts read the chosen target from it. The
    /// one made here lists this desktop's applications; a host may give one
    /// that lists them from elsewhere.
    property SystemAudioToggleModel model: SystemAudioToggleModel {
        preferences: picker.preferences
    }

    spacing: 6

    Binding {
        target: picker.model
        property: "disabled"
        value: picker.disabled
    }

    Component.onCompleted: picker.model.handleAppear()
    onVisibleChanged: if (visible) picker.model.handleAppear()

    // One application of the menu. `picker` rather than a name a menu item
    // has itself (an item's own `toggle()` would be found first).
    component AppEntry: QuilletMenuItem {
        required property var modelData
        label: modelData.title
        iconPath: modelData.icon
        onTriggered: picker.model.select(modelData.id)
    }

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
            color: picker.model.hasTarget ? QuilletPalette.accent : QuilletPalette.border

            // The knob: a white circle lifted by a faint shadow.
            Item {
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                x: (parent.width - width) / 2 + (picker.model.hasTarget ? 5.5 : -5.5)
                Behavior on x { NumberAnimation { duration: Appearance.reducedMotion ? 0 : 150; easing.type: Easing.OutCubic } }

                ShadowBox {
                    objectName: "switchKnobShadow"
                    anchors.fill: parent
                    cornerRadius: 6
                    shadowColor: Qt.rgba(0, 0, 0, 0.25)
                    blur: 1
                    offsetY: 0.5
                }
                Rectangle {
                    objectName: "switchKnob"
                    anchors.fill: parent
                    radius: 6
                    color: "white"
                    border.width: 0
                }
            }
        }

        RowLayout {
            spacing: 6
            AppIcon {
                visible: picker.model.hasTarget && picker.model.rowIcon !== ""
                icon: picker.model.rowIcon
                sourceSize: Qt.size(14, 14)
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            SymbolIcon {
                visible: picker.model.hasTarget && picker.model.rowIcon === ""
                symbol: "app.dashed"
                size: 14
                color: QuilletPalette.textMuted
            }
            Text {
                objectName: "rowTitle"
                text: PlainText.cut(picker.model.rowTitle, PlainText.line)
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption
                color: QuilletPalette.textSecondary
            }
            Spinner {
                visible: picker.model.isLoadingTargets
                color: QuilletPalette.textSecondary
            }
        }
    }

    AbstractButton {
        id: menuRow
        objectName: "menuRow"
        visible: picker.model.hasPermission
        enabled: !picker.disabled
        opacity: enabled ? 1 : 0.5
        hoverEnabled: true
        Accessible.name: picker.model.rowTitle
        FocusRing { cornerRadius: 6 }
        contentItem: RowLabel {}
        background: Item {}
        onClicked: appMenuHolder.get().popup(menuRow, 0, menuRow.height + 4)

        LazyPopup {
            id: appMenuHolder
            sourceComponent: QuilletMenu {
                id: appMenu
                objectName: "appMenu"

                /// The index just below `header`.
                function indexBelow(header) {
                    for (let i = 0; i < count; ++i) {
                        if (itemAt(i) === header)
                            return i + 1;
                    }
                    return count;
                }

                QuilletMenuItem {
                    text: "Don't include system audio"
                    visible: picker.model.hasTarget
                    onTriggered: picker.model.clearSelection()
                }
                MenuSeparator {
                    visible: picker.model.hasTarget
                    height: visible ? implicitHeight : 0
                }
                QuilletMenuItem {
                    id: runningHeader
                    objectName: "runningHeader"
                    text: "Running Now"
                    enabled: false
                    font.bold: true
                    visible: picker.model.runningTargets.length > 0
                }
                // Entries go into the menu right below their group's header (a
                // Repeater's items would be moved to the top of the menu).
                Instantiator {
                    model: picker.model.runningTargets
                    delegate: AppEntry {}
                    onObjectAdded: (index, object) => appMenu.insertItem(appMenu.indexBelow(runningHeader) + index, object)
                    onObjectRemoved: (index, object) => appMenu.removeItem(object)
                }
                QuilletMenuItem {
                    id: installedHeader
                    objectName: "installedHeader"
                    text: "Also Installed"
                    enabled: false
                    font.bold: true
                    visible: picker.model.installedTargets.length > 0
                }
                Instantiator {
                    model: picker.model.installedTargets
                    delegate: AppEntry {}
                    onObjectAdded: (index, object) => appMenu.insertItem(appMenu.indexBelow(installedHeader) + index, object)
                    onObjectRemoved: (index, object) => appMenu.removeItem(object)
                }
                QuilletMenuItem {
                    objectName: "emptyLine"
                    text: "No apps found — open your meeting app first."
                    enabled: false
                    visible: picker.model.showsEmptyList
                }
                MenuSeparator {}
                QuilletMenuItem {
                    text: "Refresh app list"
                    onTriggered: picker.model.refresh()
                }
            }
        }
    }

    AbstractButton {
        objectName: "requestRow"
        visible: !picker.model.hasPermission
        enabled: !picker.disabled && !picker.model.isLoadingTargets
        opacity: enabled ? 1 : 0.5
        FocusRing { cornerRadius: 6 }
        Accessible.name: picker.model.rowTitle
        contentItem: RowLabel {}
        background: Item {}
        onClicked: picker.model.requestPermission()
    }

    AbstractButton {
        objectName: "settingsNotice"
        visible: picker.model.permissionDenied
        width: Math.min(implicitWidth, picker.width > 0 ? picker.width : implicitWidth)
        contentItem: Text {
            text: "System audio access needed — open Settings"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: QuilletTheme.fontCaption2
            color: QuilletPalette.danger
        }
        background: Item {}
        onClicked: picker.model.openSettings()
    }

    Text {
        objectName: "loadError"
        visible: !picker.model.permissionDenied && picker.model.loadError !== ""
        text: picker.model.loadError
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCaption2
        color: QuilletPalette.textMuted
    }
}
