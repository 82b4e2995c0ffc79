import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The library screen's dialogs and the row menu.
Item {
    id: dialogs
    required property LibraryScreen library

    /// The row menu of a recording: at the pointer, or below `below`.
    function openRowMenu(recordingId, title, below) {
        if (below)
            rowMenu.openBelow(recordingId, title, below);
        else
            rowMenu.openFor(recordingId, title);
    }
    /// Asks whether to delete `folder` (a map with its id and name).
    function confirmFolderDelete(folder) {
        folderDeleteDialog.openFor(folder);
    }

    // Shown only where the desktop has no file chooser of its own.
    FileChooserDialog {
        id: fileDialog
        objectName: "importDialog"
        title: library.importer.importTitle
        // Never the folder the app happened to be started from.
        folder: library.importer.importFolder
        filterName: library.importer.importFilterName
        mimeTypes: library.importer.importMediaTypes
        visible: library.importer.showFileImporter
        onClosed: library.importer.showFileImporter = false
        onFileChosen: file => library.importer.importUrl(file)
    }

    QuilletDialog {
        id: newFolderDialog
        objectName: "newFolderDialog"
        title: qsTr("New Folder")
        acceptText: qsTr("Create")
        acceptEnabled: library.folderList.canCreateFolder
        closesOnAccept: false
        textWidth: 280
        visible: library.folderList.showNewFolderDialog
        onClosed: library.folderList.showNewFolderDialog = false
        onAccepted: library.folderList.createFolderFromDialog()
        onOpened: folderNameField.forceActiveFocus()
        QuilletTextField {
            id: folderNameField
            Layout.fillWidth: true
            placeholderText: qsTr("Folder name")
            text: library.folderList.newFolderName
            onTextEdited: library.folderList.newFolderName = text
        }
    }

    QuilletDialog {
        id: folderDeleteDialog
        objectName: "folderDeleteDialog"
        property var folder: null
        function openFor(folder) {
            folderDeleteDialog.folder = folder;
            open();
        }
        title: qsTr("Delete \"%1\"?").arg(folder ? PlainText.cut(folder.name, PlainText.line) : "")
        message: qsTr("Recordings inside will be moved out, not deleted.")
        acceptText: qsTr("Delete")
        destructive: true
        onAccepted: if (folder) library.folderList.requestDeleteFolder(folder.id)
        onClosed: folder = null
    }

    // One menu for every row, made once: rows are made and thrown away as the
    // list scrolls and reloads, and Qt 6.4 crashes when anything thrown away
    // half made holds a menu with a submenu. For the same reason its folder
    // submenu joins it only once the screen is whole: a user may leave the
    // library before it is.
    QuilletMenu {
        id: rowMenu
        objectName: "rowMenu"
        property string recordingId
        property string recordingTitle
        function openFor(id, title) {
            recordingId = id;
            recordingTitle = title;
            popup();
        }
        // Opened from the keyboard: below the row, not at the pointer.
        function openBelow(id, title, row) {
            recordingId = id;
            recordingTitle = title;
            popup(row, 0, row.height);
        }
        QuilletMenuItem {
            text: qsTr("Rename")
            symbol: "pencil"
            onTriggered: renameDialog.openFor(rowMenu.recordingId, rowMenu.recordingTitle)
        }
        QuilletMenuItem {
            text: qsTr("Copy Public Link")
            symbol: "link"
            onTriggered: library.actions.copyLink(rowMenu.recordingId)
        }
        MenuSeparator {}
        QuilletMenuItem {
            text: qsTr("Delete")
            symbol: "trash"
            destructive: true
            onTriggered: deleteDialog.openFor(rowMenu.recordingId)
        }
        Component.onCompleted: insertMenu(1, folderMenu.createObject(rowMenu))
    }
    Component {
        id: folderMenu
        QuilletMenu {
            id: moveMenu
            title: qsTr("Move to Folder")
            QuilletMenuItem {
                text: qsTr("No folder")
                onTriggered: library.actions.move(rowMenu.recordingId, "", "", rowMenu.recordingTitle)
            }
            // The folders' items are made while this submenu is open: a
            // library of thousands of folders makes none of them for a menu
            // opened to rename or delete.
            Repeater {
                model: moveMenu.visible ? library.folderList.folders : []
                QuilletMenuItem {
                    label: modelData.name
                    onTriggered: library.actions.move(rowMenu.recordingId, modelData.id, modelData.name,
                                                      rowMenu.recordingTitle)
                }
            }
        }
    }

    QuilletDialog {
        id: renameDialog
        objectName: "renameDialog"
        property string recordingId
        function openFor(id, title) {
            recordingId = id;
            renameField.text = title;
            open();
            renameField.forceActiveFocus();
            renameField.selectAll();
        }
        title: qsTr("Rename recording")
        acceptText: qsTr("Save")
        acceptEnabled: renameField.text.trim() !== ""
        onAccepted: library.actions.rename(recordingId, renameField.text)
        QuilletTextField {
            id: renameField
            objectName: "renameField"
            Layout.fillWidth: true
            placeholderText: qsTr("Title")
        }
    }

    QuilletDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string recordingId
        function openFor(id) {
            recordingId = id;
            open();
        }
        title: qsTr("Delete this recording?")
        message: qsTr("This permanently deletes the recording, transcript, and summary. This can't be undone.")
        acceptText: qsTr("Delete")
        destructive: true
        onAccepted: library.actions.remove(recordingId)
    }

    QuilletDialog {
        id: importErrorDialog
        objectName: "importErrorDialog"
        title: qsTr("Couldn't import file")
        message: library.importer.importError
        cancelText: ""
        visible: library.importer.importError !== ""
        onClosed: library.importer.importError = ""
    }
}
