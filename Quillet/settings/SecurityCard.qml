import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The Security card: the unconfirmed-email banner, a pending email change,
// the buttons that ask the page for the email and password sheets, and the
// two-factor row of a password account.
SettingsCard {
    id: card
    required property AccountSettingsModel account
    /// Change email was pressed; the page opens its sheet.
    signal changeEmailRequested()
    /// Change (or set) password was pressed; the page opens its sheet.
    signal changePasswordRequested()

    objectName: "securityCard"
    title: "Security"
    systemImage: "lock.fill"
    contentSpacing: 14

    Rectangle {
        objectName: "unconfirmedBanner"
        visible: !card.account.emailVerified
        Layout.fillWidth: true
        implicitHeight: bannerColumn.implicitHeight + 24
        radius: 8
        color: Qt.rgba(QuilletPalette.danger.r, QuilletPalette.danger.g, QuilletPalette.danger.b, 0.08)
        ColumnLayout {
            id: bannerColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
            Text {
                text: "Your email isn't confirmed yet."
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCallout
                font.weight: Font.Medium
                color: QuilletPalette.textPrimary
            }
            LinkButton {
                objectName: "resendButton"
                enabled: !card.account.isRequestingVerification
                text: card.account.isRequestingVerification ? "Sending\u2026" : "Resend confirmation email"
                onClicked: card.account.requestVerificationEmailLater()
            }
            CaptionText {
                objectName: "verificationMessage"
                visible: card.account.verificationMessage !== ""
                text: card.account.verificationMessage
            }
        }
    }
    Rectangle {
        objectName: "pendingEmailBox"
        visible: card.account.hasPendingEmail
        Layout.fillWidth: true
        implicitHeight: pendingColumn.implicitHeight + 20
        radius: 8
        color: QuilletPalette.surfaceMuted
        ColumnLayout {
            id: pendingColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6
            CaptionText {
                objectName: "pendingEmailText"
                text: "Confirmation sent to " + PlainText.cut(card.account.pendingEmail, PlainText.line)
                      + ". Your email switches once you click the link there."
                color: QuilletPalette.textSecondary
            }
            LinkButton {
                objectName: "cancelPendingEmail"
                text: "Cancel"
                tint: QuilletPalette.danger
                onClicked: card.account.cancelPendingEmailChangeLater()
            }
        }
    }
    RowLayout {
        spacing: 10
        QuilletSecondaryButton {
            objectName: "changeEmailButton"
            text: "Change email"
            onClicked: card.changeEmailRequested()
        }
        QuilletSecondaryButton {
            objectName: "changePasswordButton"
            text: card.account.isPasswordAccount ? "Change password" : "Set a password"
            onClicked: card.changePasswordRequested()
        }
    }
    Divider { visible: card.account.isPasswordAccount }
    Button {
        objectName: "twoFactorRow"
        FocusRing { cornerRadius: 4 }
        visible: card.account.isPasswordAccount
        Layout.fillWidth: true
        flat: true
        padding: 0
        onClicked: card.account.openTwoFactorSettings()
        Accessible.name: "Two-factor authentication " + (card.account.totpEnabled ? "On" : "Off")
        background: Item {}
        contentItem: RowLayout {
            Text {
                text: "Two-factor authentication"
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textPrimary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "twoFactorState"
                text: card.account.totpEnabled ? "On" : "Off"
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textMuted
            }
            SymbolIcon {
                symbol: "arrow.up.right"
                size: QuilletTheme.fontCaption
                color: QuilletPalette.textMuted
            }
        }
    }
}
