import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The strip of folder chips above the library list: "All" and one chip per
// folder, scrolling sideways, then "New Folder", which stays in view however
// many folders there are. A fade and an arrow at an edge tell that chips lie
// past it. A folder chip's context menu deletes the folder.
Item {
    id: bar
    required property LibraryFolders model
    signal deleteFolderRequested(var folder)

    /// The scrolling part: its content position and width.
    readonly property alias strip: strip
    readonly property bool moreAfter: strip.contentX + strip.width < strip.contentWidth - 1
    readonly property bool moreBefore: strip.contentX > 1

    implicitHeight: chips.implicitHeight + 16

    function scrollBy(delta) {
        const end = Math.max(0, strip.contentWidth - strip.width);
        strip.contentX = Math.max(0, Math.min(end, strip.contentX + delta));
    }

    component Chip: AbstractButton {
        id: chip
        property string symbol
        property bool active: false
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: chipRow.implicitHeight + 12
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selected: active
        background: Rectangle {
            radius: height / 2
            color: chip.active ? QuilletPalette.accent : QuilletPalette.surfaceMuted
        }
        contentItem: Item {}
        FocusRing { cornerRadius: chip.height / 2 }
        RowLayout {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                symbol: chip.symbol
                size: QuilletTheme.fontCaption
                color: chip.active ? QuilletPalette.onAccent : QuilletPalette.textSecondary
            }
            Text {
                text: chip.text
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption
                font.weight: Font.Medium
                color: chip.active ? QuilletPalette.onAccent : QuilletPalette.textSecondary
            }
        }
    }

    Flickable {
        id: strip
        objectName: "folderStrip"
        anchors.left: parent.left
        anchors.right: newFolder.left
        anchors.rightMargin: 4
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        contentWidth: chips.implicitWidth + 20
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // A mouse wheel turns one way only: either way scrolls the strip sideways.
        WheelHandler {
            target: null
            onWheel: event => bar.scrollBy(-(event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y))
        }

        RowLayout {
            id: chips
            x: 12
            y: 8
            spacing: 8

            Chip {
                objectName: "allChip"
                text: qsTr("All")
                symbol: "tray"
                active: bar.model.activeFolder === ""
                onClicked: bar.model.selectFolder("")
            }
            Repeater {
                model: bar.model.folders
                Chip {
                    id: folderChip
                    text: PlainText.cut(modelData.name, 500)
                    symbol: "folder"
                    active: bar.model.activeFolder === modelData.id
                    onClicked: bar.model.selectFolder(modelData.id)
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: folderMenu.popup()
                    }
                    QuilletMenu {
                        id: folderMenu
                        QuilletMenuItem {
                            text: qsTr("Delete Folder")
                            symbol: "trash"
                            destructive: true
                            onTriggered: bar.deleteFolderRequested(modelData)
                        }
                    }
                }
            }
        }
    }

    // The cues: the chips fade out at an edge past which more lie, and an
    // arrow there scrolls on.
    component EdgeCue: AbstractButton {
        id: cue
        property bool after: true
        width: 36
        Accessible.name: after ? qsTr("More folders") : qsTr("Earlier folders")
        background: Rectangle {
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: cue.after ? "transparent" : QuilletPalette.surface }
                GradientStop { position: 0.6; color: QuilletPalette.surface }
                GradientStop { position: 1; color: cue.after ? QuilletPalette.surface : "transparent" }
            }
        }
        contentItem: Item {}
        FocusRing { gap: 0 }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: cue.after ? parent.right : undefined
            anchors.left: cue.after ? undefined : parent.left
            anchors.margins: 2
            symbol: cue.after ? "chevron.right" : "chevron.left"
            size: QuilletTheme.fontCaption
            color: QuilletPalette.textMuted
        }
    }
    EdgeCue {
        objectName: "folderScrollCue"
        visible: bar.moreAfter
        anchors.right: strip.right
        anchors.top: strip.top
        anchors.bottom: strip.bottom
        onClicked: bar.scrollBy(strip.width * 0.8)
    }
    EdgeCue {
        objectName: "folderScrollCueBack"
        after: false
        visible: bar.moreBefore
        anchors.left: strip.left
        anchors.top: strip.top
        anchors.bottom: strip.bottom
        onClicked: bar.scrollBy(-strip.width * 0.8)
    }

    AbstractButton {
        id: newFolder
        objectName: "newFolder"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: newRow.implicitWidth + 20
        implicitHeight: newRow.implicitHeight + 12
        Accessible.name: qsTr("New Folder")
        onClicked: bar.model.showNewFolderDialog = true
        contentItem: Item {}
        FocusRing { cornerRadius: newFolder.height / 2 }
        RowLayout {
            id: newRow
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                symbol: "folder.badge.plus"
                size: QuilletTheme.fontCaption
                color: QuilletPalette.accent
            }
            Text {
                text: qsTr("New Folder")
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption
                font.weight: Font.Medium
                color: QuilletPalette.accent
            }
        }
    }
}
