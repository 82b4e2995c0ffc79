import QtQuick
import QtQuick.Layouts
import Quillet

// Changes the account's password, or sets a first one on an account that
// signs in another way.
AccountSheet {
    id: sheet
    property bool requireCurrent: true
    signal done()

    title: requireCurrent ? "Change password" : "Set a password"
    primaryText: "Save"
    busyText: "Saving\u2026"
    model: ChangePasswordModel {
        appState: AppState
        requireCurrent: sheet.requireCurrent
        onDone: sheet.done()
    }

    QuilletTextField {
        objectName: "currentPasswordField"
        Layout.fillWidth: true
        visible: sheet.requireCurrent
        placeholderText: "Current password"
        echoMode: TextInput.Password
        focus: sheet.requireCurrent
        onTextEdited: sheet.model.currentPassword = text
        onAccepted: sheet.model.submit()
    }
    QuilletTextField {
        objectName: "newPasswordField"
        Layout.fillWidth: true
        placeholderText: "New password (at least 8 characters)"
        echoMode: TextInput.Password
        focus: !sheet.requireCurrent
        onTextEdited: sheet.model.newPassword = text
        onAccepted: sheet.model.submit()
    }
}
