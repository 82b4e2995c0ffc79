import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The frame of the account sheets: a titled 360-point column with the
// fields, the error or success line, and Cancel beside the primary button.
// The host closes the sheet on `closeRequested`.
Pane {
    id: sheet
    property AccountSheetModel model
    property string title
    property string primaryText
    property string busyText
    default property alias fields: fieldColumn.data
    signal closeRequested()

    implicitWidth: 360
    padding: 24
    // A focus scope: the field that asks for the focus has it when the sheet does.
    focus: true
    background: Rectangle { color: QuilletPalette.background }

    Connections {
        target: sheet.model
        function onDismissRequested() { sheet.closeRequested() }
    }
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: !sheet.model.submitting
        onActivated: sheet.closeRequested()
    }

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            text: sheet.title
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontTitle3
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        ColumnLayout {
            id: fieldColumn
            Layout.fillWidth: true
            spacing: 16
        }
        Text {
            objectName: "errorLine"
            Layout.fillWidth: true
            visible: sheet.model.errorMessage !== ""
            text: sheet.model.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.danger
        }
        Text {
            objectName: "successLine"
            Layout.fillWidth: true
            visible: sheet.model.successMessage !== ""
            text: sheet.model.successMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.success
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            QuilletSecondaryButton {
                objectName: "cancelButton"
                text: "Cancel"
                enabled: !sheet.model.submitting
                onClicked: sheet.closeRequested()
            }
            QuilletPrimaryButton {
                objectName: "primaryButton"
                text: sheet.model.submitting ? sheet.busyText : sheet.primaryText
                enabled: sheet.model.canSubmit
                onClicked: sheet.model.submit()
            }
        }
    }
}
