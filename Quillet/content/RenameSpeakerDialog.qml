import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillet

// "Rename speaker": shown while the section has a speaker to rename.
Dialog {
    id: dialog
    required property TranscriptSectionModel section

    objectName: "renameSpeakerDialog"
    // Centred in the window, not in the card, which can be far taller than it.
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: section.renamingSpeaker !== undefined
    onClosed: section.cancelRename()
    onOpened: nameField.forceActiveFocus()
    padding: 24
    background: Rectangle { radius: 12; color: QuilletPalette.surface; border.color: QuilletPalette.border }

    ColumnLayout {
        spacing: 12
        Text {
            text: "Rename speaker"
            font.pixelSize: QuilletTheme.fontTitle3
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            Layout.preferredWidth: 280
            text: "Give this speaker a name. Leave blank to reset to the default label."
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textSecondary
        }
        QuilletTextField {
            id: nameField
            objectName: "speakerNameField"
            Layout.preferredWidth: 280
            placeholderText: "Name"
            text: dialog.section.renameText
            onTextEdited: dialog.section.renameText = text
            Keys.onReturnPressed: dialog.section.saveRenameLater()
            Keys.onEscapePressed: dialog.section.cancelRename()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            QuilletSecondaryButton {
                text: "Cancel"
                onClicked: dialog.section.cancelRename()
            }
            QuilletPrimaryButton {
                objectName: "saveSpeakerName"
                text: "Save"
                onClicked: dialog.section.saveRenameLater()
            }
        }
    }
}
