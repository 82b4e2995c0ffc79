import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The sign-in sheet: e-mail sign-in or a new account, the two-factor code
// step, and the Google and Apple buttons, with one message line.
Rectangle {
    id: view
    // The mode the sheet opens in (AuthModel.SignIn or AuthModel.SignUp).
    property int initialMode: AuthModel.SignIn
    signal closeRequested()

    readonly property alias model: auth

    implicitWidth: content.implicitWidth + 96
    implicitHeight: content.implicitHeight + 96
    color: QuilletPalette.background

    AuthModel {
        id: auth
        appState: AppState
        services: AccountServices
        Component.onCompleted: mode = view.initialMode
    }

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        spacing: 24

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                symbol: "waveform.circle.fill"
                size: 52
                color: QuilletPalette.accent
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Quillet"
                font.pixelSize: QuilletTheme.fontTitle + 4
                font.bold: true
                color: QuilletPalette.textPrimary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Remember every conversation."
                font.pixelSize: QuilletTheme.fontTitle3
                color: QuilletPalette.textSecondary
            }
        }

        SoftCard {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 360
            padding: 24
            cornerRadius: 28
            focus: true

            // The step shown takes the keyboard, in its first field.
            contentItem: Loader {
                focus: true
                sourceComponent: auth.step === AuthModel.TwoFactor ? codeStep : credentials
            }
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 360
            textFormat: Text.StyledText
            text: "By continuing you agree to our <a href=\"terms\">Terms</a> and <a href=\"privacy\">Privacy</a>."
            linkColor: QuilletPalette.textMuted
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textMuted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            onLinkActivated: link => AccountServices.openLegalPage(link)
        }
    }

    ToolButton {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        Accessible.name: "Close"
        FocusRing { cornerRadius: height / 2 }
        onClicked: view.closeRequested()
        contentItem: SymbolIcon {
            symbol: "xmark.circle.fill"
            size: QuilletTheme.fontTitle2
            color: QuilletPalette.textMuted
        }
        background: Item {}
    }
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: view.closeRequested()
    }

    component FieldLabel: Text {
        font.pixelSize: QuilletTheme.fontCaption
        font.weight: Font.DemiBold
        color: QuilletPalette.textSecondary
    }
    component MessageLine: Text {
        Layout.fillWidth: true
        visible: auth.error !== ""
        text: auth.error
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.danger
    }
    component BusyButton: QuilletPrimaryButton {
        fullWidth: true
        contentItem: RowLayout {
            spacing: 6
            Item { Layout.fillWidth: true }
            Spinner {
                visible: auth.working
                color: QuilletPalette.onAccent
            }
            Text {
                text: parent.parent.text
                textFormat: Text.PlainText
                font: parent.parent.font
                color: QuilletPalette.onAccent
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: credentials
        ColumnLayout {
            spacing: 14

            TabBar {
                objectName: "modeSwitch"
                Layout.fillWidth: true
                currentIndex: auth.mode === AuthModel.SignUp ? 1 : 0
                background: Rectangle {
                    radius: QuilletTheme.radiusSm
                    color: QuilletPalette.surfaceMuted
                }
                Repeater {
                    model: [ { text: "Sign in", mode: AuthModel.SignIn }, { text: "Create account", mode: AuthModel.SignUp } ]
                    delegate: TabButton {
                        required property var modelData
                        text: modelData.text
                        Accessible.name: text
                        FocusRing { gap: 0 }
                        onClicked: auth.mode = modelData.mode
                        contentItem: Text {
                            text: parent.text
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: QuilletTheme.fontCallout
                            font.weight: Font.Medium
                            color: QuilletPalette.textPrimary
                        }
                        background: Rectangle {
                            anchors.fill: parent
                            anchors.margins: 2
                            radius: QuilletTheme.radiusSm - 2
                            color: parent.checked ? QuilletPalette.surfaceRaised : "transparent"
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: auth.mode === AuthModel.SignUp
                spacing: 4
                FieldLabel { text: "Name" }
                QuilletTextField {
                    objectName: "nameField"
                    Layout.fillWidth: true
                    focus: auth.mode === AuthModel.SignUp
                    placeholderText: "Your name"
                    Accessible.name: "Name"
                    text: auth.name
                    onTextEdited: auth.name = text
                    onAccepted: auth.submit()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                FieldLabel { text: "Email" }
                QuilletTextField {
                    objectName: "emailField"
                    Layout.fillWidth: true
                    focus: auth.mode !== AuthModel.SignUp
                    placeholderText: "you@example.com"
                    Accessible.name: "Email"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: auth.email
                    onTextEdited: auth.email = text
                    onAccepted: auth.submit()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                FieldLabel { text: "Password" }
                QuilletTextField {
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    placeholderText: "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                    echoMode: TextInput.Password
                    text: auth.password
                    onTextEdited: auth.password = text
                    onAccepted: auth.submit()
                }
            }

            MessageLine {}

            BusyButton {
                objectName: "submitButton"
                text: auth.mode === AuthModel.SignUp ? "Create account" : "Sign in"
                enabled: auth.canSubmit && !auth.working
                onClicked: auth.submit()
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: QuilletPalette.border
            }

            GoogleAccountButton {
                Layout.fillWidth: true
                onClicked: auth.continueWithGoogle()
            }
            AppleSignInButton {
                Layout.fillWidth: true
                onClicked: auth.continueWithApple()
            }
        }
    }

    Component {
        id: codeStep
        ColumnLayout {
            spacing: 14

            Text {
                text: "Enter your code"
                font.pixelSize: QuilletTheme.fontTitle3
                font.weight: Font.DemiBold
                color: QuilletPalette.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Open your authenticator app and enter the 6-digit code, or use a backup code."
                wrapMode: Text.WordWrap
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textSecondary
            }
            QuilletTextField {
                objectName: "codeField"
                Layout.fillWidth: true
                placeholderText: "123456"
                focus: true
                text: auth.mfaCode
                onTextEdited: auth.mfaCode = text
                onAccepted: auth.verifyCode()
            }

            MessageLine {}

            BusyButton {
                objectName: "verifyButton"
                text: "Verify"
                enabled: auth.canVerify
                onClicked: auth.verifyCode()
            }
            Button {
                objectName: "backButton"
                Layout.fillWidth: true
                flat: true
                text: "Back to sign in"
                onClicked: auth.backToSignIn()
                contentItem: Text {
                    text: parent.text
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: QuilletTheme.fontBody
                    color: QuilletPalette.textSecondary
                }
                background: Item {}
            }
        }
    }
}
