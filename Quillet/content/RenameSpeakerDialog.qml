import QtQuick
import QtQuick.Layouts
import Quillet

// "Rename speaker": shown while the section has a speaker to rename.
QuilletDialog {
    id: dialog
    required property TranscriptSectionModel section

    objectName: "renameSpeakerDialog"
    title: "Rename speaker"
    message: "Give this speaker a name. Leave blank to reset to the default label."
    acceptText: "Save"
    textWidth: 280
    // The section closes the dialog once the name is saved.
    closesOnAccept: false
    visible: section.renamingSpeaker !== undefined
    onAccepted: dialog.section.saveRenameLater()
    onClosed: section.cancelRename()
    onOpened: nameField.forceActiveFocus()

    QuilletTextField {
        id: nameField
        objectName: "speakerNameField"
        Layout.fillWidth: true
        placeholderText: "Name"
        text: dialog.section.renameText
        onTextEdited: dialog.section.renameText = text
    }
}
