import QtQuick
import Quillet

// The Account card: who is signed in, Sign out, and Delete account (which
// asks the page for its confirmation through `deleteRequested`).
SettingsCard {
    id: card
    required property AccountSettingsModel account
    /// Delete account was pressed; the page confirms before anything is deleted.
    signal deleteRequested()

    objectName: "accountCard"
    title: "Account"
    systemImage: "person.crop.circle"
    contentSpacing: 12

    LabeledRow {
        objectName: "nameRow"
        visible: card.account.signedIn
        label: "Name"
        value: card.account.nameText
    }
    LabeledRow {
        objectName: "emailRow"
        visible: card.account.signedIn
        label: "Email"
        value: card.account.email
    }
    QuilletSecondaryButton {
        objectName: "signOutButton"
        text: "Sign out"
        onClicked: card.account.signOut()
        contentItem: ButtonLabel {
            symbol: "rectangle.portrait.and.arrow.right"
            text: "Sign out"
        }
    }
    Divider {}
    QuilletSecondaryButton {
        id: deleteButton
        objectName: "deleteAccountButton"
        enabled: !card.account.isDeletingAccount
        text: card.account.isDeletingAccount ? "Deleting\u2026" : "Delete account"
        onClicked: card.deleteRequested()
        contentItem: ButtonLabel {
            symbol: "trash"
            busy: card.account.isDeletingAccount
            text: deleteButton.text
        }
    }
    CaptionText {
        objectName: "deleteAccountError"
        visible: card.account.deleteAccountError !== ""
        text: card.account.deleteAccountError
        color: QuilletPalette.danger
    }
}
