import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The strip of folder chips above the library list: "All", one chip per
// folder, then "New Folder", scrolling sideways as one row. Only the chips on
// screen are made, however many folders there are. The mouse wheel scrolls
// the strip either way it turns; from the keyboard the strip takes the focus
// as one stop, the arrows move along it and Return or Space chooses. A folder
// chip's context menu (one menu, made when first opened) deletes the folder.
Item {
    id: bar
    required property LibraryFolders model
    signal deleteFolderRequested(var folder)

    /// The scrolling row.
    readonly property alias strip: strip

    implicitHeight: chipMetrics.implicitHeight + 16

    function scrollBy(delta) {
        const start = strip.originX - strip.leftMargin;
        const end = Math.max(start, strip.originX + strip.contentWidth + strip.rightMargin - strip.width);
        strip.contentX = Math.max(start, Math.min(end, strip.contentX + delta));
    }

    component Chip: AbstractButton {
        id: chip
        property string symbol
        property bool active: false
        property bool plain: false // "New Folder": accent text, no background
        property bool ringed: false
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: chipRow.implicitHeight + 12
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selected: active
        background: Rectangle {
            radius: height / 2
            visible: !chip.plain
            color: chip.active ? QuilletPalette.accent : QuilletPalette.surfaceMuted
        }
        contentItem: Item {}
        FocusRing { cornerRadius: chip.height / 2; shown: chip.ringed }
        RowLayout {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                symbol: chip.symbol
                size: QuilletTheme.fontCaption
                color: chip.plain ? QuilletPalette.accent
                                  : chip.active ? QuilletPalette.onAccent : QuilletPalette.textSecondary
            }
            Text {
                text: chip.text
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption
                font.weight: Font.Medium
                color: chip.plain ? QuilletPalette.accent
                                  : chip.active ? QuilletPalette.onAccent : QuilletPalette.textSecondary
            }
        }
    }
    // The strip's height, the same for every chip.
    Chip { id: chipMetrics; visible: false; text: "All"; symbol: "tray" }

    ListView {
        id: strip
        objectName: "folderStrip"
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 8
        leftMargin: 12
        rightMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: bar.model.chips
        activeFocusOnTab: true
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: false
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Folders")
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
        onCurrentIndexChanged: if (activeFocus) positionViewAtIndex(currentIndex, ListView.Contain)
        Keys.onReturnPressed: chooseCurrent()
        Keys.onEnterPressed: chooseCurrent()
        Keys.onSpacePressed: chooseCurrent()
        Keys.onMenuPressed: if (currentItem && currentItem.folderId !== "") folderMenu.openFor(currentItem.folderId)
        function chooseCurrent() {
            if (currentItem)
                currentItem.clicked();
        }

        // A mouse wheel turns one way only: either way scrolls the strip sideways.
        WheelHandler {
            target: null
            onWheel: event => bar.scrollBy(-(event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y))
        }

        delegate: Chip {
            id: chip
            required property int index
            required property string kind
            required property string folderId
            required property string name
            objectName: kind === "all" ? "allChip" : kind === "newFolder" ? "newFolder" : "folderChip"
            y: (strip.height - height) / 2
            text: kind === "all" ? qsTr("All") : kind === "newFolder" ? qsTr("New Folder") : name
            symbol: kind === "all" ? "tray" : kind === "newFolder" ? "folder.badge.plus" : "folder"
            plain: kind === "newFolder"
            active: kind === "all" ? bar.model.activeFolder === ""
                                   : kind === "folder" && bar.model.activeFolder === folderId
            ringed: ListView.isCurrentItem && strip.activeFocus
            onClicked: {
                if (kind === "newFolder")
                    bar.model.showNewFolderDialog = true;
                else
                    bar.model.selectFolder(folderId);
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                enabled: chip.kind === "folder"
                onTapped: folderMenu.openFor(chip.folderId)
            }
        }
    }

    // One menu for every folder chip, made the first time one is asked for.
    LazyPopup {
        id: folderMenu
        objectName: "folderMenuHolder"
        property string folderId
        function openFor(id) {
            folderId = id;
            get().popup();
        }
        sourceComponent: QuilletMenu {
            objectName: "folderMenu"
            QuilletMenuItem {
                text: qsTr("Delete Folder")
                symbol: "trash"
                destructive: true
                onTriggered: bar.deleteFolderRequested(bar.model.folder(folderMenu.folderId))
            }
        }
    }
}
