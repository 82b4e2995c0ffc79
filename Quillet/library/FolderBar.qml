import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The strip of folder chips above the library list: "All", one chip per
// folder and "New Folder". A folder chip's context menu deletes the folder.
Flickable {
    id: bar
    required property LibraryModel model
    signal deleteFolderRequested(var folder)

    implicitHeight: chips.implicitHeight + 16
    contentWidth: chips.implicitWidth + 24
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    // A mouse wheel turns one way only: either way scrolls the strip sideways,
    // so the chips past the edge ("New Folder" among them) come into view.
    WheelHandler {
        target: null
        onWheel: event => {
            const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y;
            const end = Math.max(0, bar.contentWidth - bar.width);
            bar.contentX = Math.max(0, Math.min(end, bar.contentX - delta));
        }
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
        AbstractButton {
            objectName: "newFolder"
            implicitWidth: newRow.implicitWidth + 20
            implicitHeight: newRow.implicitHeight + 12
            Accessible.name: qsTr("New Folder")
            onClicked: bar.model.showNewFolderDialog = true
            contentItem: Item {}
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
}
