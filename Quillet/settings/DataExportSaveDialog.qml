import QtQuick
import Quillet

// Asks where a finished data export goes. It lives with the main window, not
// the settings screen, so an export started there is saved even when the user
// has moved on to another screen.
FileChooserDialog {
    id: dialog
    // The export being answered; exports that arrive meanwhile wait their turn.
    property QtObject pending: null
    property var waiting: []

    function askFor(dataExport) {
        pending = dataExport;
        const file = dataExport.proposedFile.toString();
        ask(file.substring(0, file.lastIndexOf("/")), dataExport.proposedFileName);
    }
    function next() {
        pending = null;
        // An export that went away while it waited is skipped.
        while (waiting.length > 0) {
            const candidate = waiting.shift();
            if (candidate) {
                askFor(candidate);
                return;
            }
        }
    }

    objectName: "exportDialog"
    title: "Export all my data"
    saving: true
    filterName: "JSON files"
    patterns: ["*.json"]
    defaultSuffix: "json"
    onFileChosen: file => {
        if (pending)
            pending.saveTo(file);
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
                dialog.askFor(dataExport);
        }
    }
}
