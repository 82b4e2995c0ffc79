import QtQuick
import Quillet

// The Your data card: the export of everything the account holds.
SettingsCard {
    id: card
    required property DataExportModel dataExport

    objectName: "dataCard"
    title: "Your data"
    systemImage: "arrow.down.doc"
    contentSpacing: 10

    QuilletSecondaryButton {
        id: exportButton
        objectName: "exportButton"
        enabled: !card.dataExport.isExporting
        text: card.dataExport.isExporting ? "Preparing export\u2026" : "Export all my data (JSON)"
        onClicked: card.dataExport.exportDataLater()
        contentItem: ButtonLabel {
            busy: card.dataExport.isExporting
            text: exportButton.text
        }
    }
    CaptionText {
        objectName: "exportError"
        visible: card.dataExport.error !== ""
        text: card.dataExport.error
        color: QuilletPalette.danger
    }
}
