import QtQuick
import QtQuick.Layouts
import Quillet

// Starts a change of the account's address: the service mails a link to the
// new one, and the address changes only once it is followed.
AccountSheet {
    id: sheet
    property bool requirePassword: true
    signal done()

    title: "Change email"
    primaryText: "Send link"
    busyText: "Sending\u2026"
    model: ChangeEmailModel {
        appState: AppState
        requirePassword: sheet.requirePassword
        onDone: sheet.done()
    }

    QuilletTextField {
        objectName: "newEmailField"
        Layout.fillWidth: true
        placeholderText: "New email"
        focus: true
        onTextEdited: sheet.model.newEmail = text
        // With a password to give, Return here waits for the password field.
        onAccepted: if (!sheet.requirePassword) sheet.model.submit()
    }
    QuilletTextField {
        objectName: "currentPasswordField"
        Layout.fillWidth: true
        visible: sheet.requirePassword
        placeholderText: "Current password"
        echoMode: TextInput.Password
        onTextEdited: sheet.model.password = text
        onAccepted: sheet.model.submit()
    }
    Text {
        Layout.fillWidth: true
        text: "We'll send a confirmation link to the new address \u2014 your email won't change until you click it."
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.textMuted
    }
}
