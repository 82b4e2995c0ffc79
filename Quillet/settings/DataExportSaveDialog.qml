import QtQuick
import QtQuick.Dialogs
import Quillet

// Asks where a finished data export goes. It lives with the main window, not
// the settings screen, so an export started there is saved even when the user
// has moved on to another screen.
FileDialog {
    id: dialog
    // The export being answered; exports that arrive meanwhile wait their turn.
    property QtObject pending: null
    property var waiting: []

    function ask(dataExport) {
        pending = dataExport;
        const file = dataExport.proposedFile.toString();
        currentFolder = file.substring(0, file.lastIndexOf("/"));
        selectedFile = dataExport.proposedFile;
        open();
    }
    function next() {
        pending = null;
        // An export that went away while it waited is skipped.
        while (waiting.length > 0) {
            const candidate = waiting.shift();
            if (candidate) {
                ask(candidate);
                return;
            }
        }
    }

    objectName: "exportDialog"
    title: "Export all my data"
    fileMode: FileDialog.SaveFile
    acceptLabel: "Save"
    nameFilters: ["JSON files (*.json)"]
    defaultSuffix: "json"
    onAccepted: {
        if (pending)
            pending.saveTo(selectedFile);
        next();
    }
    onRejected: {
        if (pending)
            pending.cancelSave();
        next();
    }

    Connections {
        target: AppState
        function onDataExportReadyToSave(dataExport) {
            if (dialog.pending)
                dialog.waiting.push(dataExport);
            else
                dialog.ask(dataExport);
        }
    }
}
