import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillet

// The settings screen: one scrolling column of cards. State and requests live
// in SettingsScreenModel and its card models; this file draws and forwards input.
Rectangle {
    id: view
    property alias model: screen
    readonly property SettingsModel privacy: screen.privacy
    readonly property AccountSettingsModel account: screen.account
    readonly property VocabularyModel vocabulary: screen.vocabulary
    readonly property IntegrationsModel integrations: screen.integrations
    readonly property CalendarConnectionModel calendar: screen.calendar
    readonly property DataExportModel dataExport: screen.dataExport
    readonly property LocalSettingsModel local: screen.local
    readonly property SystemAudioTestModel audioTest: screen.audioTest

    color: QuilletPalette.background

    SettingsScreenModel {
        id: screen
        appState: AppState
        services: SettingsServices
    }
    Component.onCompleted: screen.startLater()

    // A button's label: a symbol (or a spinner while busy) before the text.
    component ButtonLabel: RowLayout {
        id: buttonLabel
        property string symbol
        property string text
        property bool busy: false
        property color tint: QuilletPalette.textPrimary
        property int pixelSize: QuilletTheme.fontBody
        spacing: 6
        Spinner {
            visible: buttonLabel.busy
            color: buttonLabel.tint
        }
        SymbolIcon {
            visible: !buttonLabel.busy && buttonLabel.symbol !== ""
            symbol: buttonLabel.symbol
            size: buttonLabel.pixelSize
            color: buttonLabel.tint
        }
        Text {
            text: buttonLabel.text
            textFormat: Text.PlainText
            font.pixelSize: buttonLabel.pixelSize
            font.weight: Font.Medium
            color: buttonLabel.tint
        }
    }
    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.textMuted
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: QuilletPalette.border
    }
    component LinkButton: Button {
        id: link
        property color tint: QuilletPalette.accent
        property int pixelSize: QuilletTheme.fontCaption
        property int weight: Font.DemiBold
        flat: true
        padding: 0
        Accessible.name: text
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            font.pixelSize: link.pixelSize
            font.weight: link.weight
            color: link.tint
            opacity: link.enabled ? 1 : 0.5
        }
        background: Item {}
        FocusRing { cornerRadius: 4 }
    }
    component IconLabel: RowLayout {
        property string symbol
        property string text
        property color tint: QuilletPalette.textSecondary
        property color iconTint: tint
        property int pixelSize: QuilletTheme.fontCaption
        spacing: 6
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: parent.symbol
            size: parent.pixelSize + 2
            color: parent.iconTint
        }
        Text {
            Layout.fillWidth: true
            text: parent.text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: parent.pixelSize
            color: parent.tint
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Item {
            width: scroll.availableWidth
            implicitHeight: column.implicitHeight + 44

            ColumnLayout {
                id: column
                objectName: "settingsColumn"
                width: Math.min(720, parent.width - 44)
                x: (parent.width - width) / 2
                y: 22
                spacing: 18

                Text {
                    text: "Settings"
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontTitle
                    font.weight: Font.Bold
                    color: QuilletPalette.textPrimary
                }

                // ---- Account ----
                SettingsCard {
                    objectName: "accountCard"
                    title: "Account"
                    systemImage: "person.crop.circle"
                    contentSpacing: 12

                    LabeledRow {
                        objectName: "nameRow"
                        visible: view.account.signedIn
                        label: "Name"
                        value: view.account.nameText
                    }
                    LabeledRow {
                        objectName: "emailRow"
                        visible: view.account.signedIn
                        label: "Email"
                        value: view.account.email
                    }
                    QuilletSecondaryButton {
                        objectName: "signOutButton"
                        text: "Sign out"
                        onClicked: view.account.signOut()
                        contentItem: ButtonLabel {
                            symbol: "rectangle.portrait.and.arrow.right"
                            text: "Sign out"
                        }
                    }
                    Divider {}
                    QuilletSecondaryButton {
                        objectName: "deleteAccountButton"
                        enabled: !view.account.isDeletingAccount
                        text: view.account.isDeletingAccount ? "Deleting\u2026" : "Delete account"
                        onClicked: deleteDialog.open()
                        contentItem: ButtonLabel {
                            symbol: "trash"
                            busy: view.account.isDeletingAccount
                            text: parent.text
                        }
                    }
                    Caption {
                        objectName: "deleteAccountError"
                        visible: view.account.deleteAccountError !== ""
                        text: view.account.deleteAccountError
                        color: QuilletPalette.danger
                    }
                }

                // ---- Security ----
                SettingsCard {
                    objectName: "securityCard"
                    title: "Security"
                    systemImage: "lock.fill"
                    contentSpacing: 14

                    Rectangle {
                        objectName: "unconfirmedBanner"
                        visible: !view.account.emailVerified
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
                                enabled: !view.account.isRequestingVerification
                                text: view.account.isRequestingVerification ? "Sending\u2026" : "Resend confirmation email"
                                onClicked: view.account.requestVerificationEmailLater()
                            }
                            Caption {
                                objectName: "verificationMessage"
                                visible: view.account.verificationMessage !== ""
                                text: view.account.verificationMessage
                            }
                        }
                    }
                    Rectangle {
                        objectName: "pendingEmailBox"
                        visible: view.account.hasPendingEmail
                        Layout.fillWidth: true
                        implicitHeight: pendingColumn.implicitHeight + 20
                        radius: 8
                        color: QuilletPalette.surfaceMuted
                        ColumnLayout {
                            id: pendingColumn
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 6
                            Caption {
                                objectName: "pendingEmailText"
                                text: "Confirmation sent to " + view.account.pendingEmail
                                      + ". Your email switches once you click the link there."
                                color: QuilletPalette.textSecondary
                            }
                            LinkButton {
                                objectName: "cancelPendingEmail"
                                text: "Cancel"
                                tint: QuilletPalette.danger
                                onClicked: view.account.cancelPendingEmailChangeLater()
                            }
                        }
                    }
                    RowLayout {
                        spacing: 10
                        QuilletSecondaryButton {
                            objectName: "changeEmailButton"
                            text: "Change email"
                            onClicked: sheetPopup.openSheet(changeEmailSheet)
                        }
                        QuilletSecondaryButton {
                            objectName: "changePasswordButton"
                            text: view.account.isPasswordAccount ? "Change password" : "Set a password"
                            onClicked: sheetPopup.openSheet(changePasswordSheet)
                        }
                    }
                    Divider { visible: view.account.isPasswordAccount }
                    Button {
                        objectName: "twoFactorRow"
                        FocusRing { cornerRadius: 4 }
                        visible: view.account.isPasswordAccount
                        Layout.fillWidth: true
                        flat: true
                        padding: 0
                        onClicked: view.account.openTwoFactorSettings()
                        Accessible.name: "Two-factor authentication " + (view.account.totpEnabled ? "On" : "Off")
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
                                text: view.account.totpEnabled ? "On" : "Off"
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

                // ---- Privacy ----
                SettingsCard {
                    objectName: "privacyCard"
                    title: "Privacy"
                    systemImage: "hand.raised"
                    contentSpacing: 14

                    ColumnLayout {
                        visible: view.privacy.hasPrivacy
                        Layout.fillWidth: true
                        spacing: 14
                        ColumnLayout {
                            spacing: 6
                            Text {
                                text: "Retention"
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontCallout
                                font.weight: Font.Medium
                                color: QuilletPalette.textPrimary
                            }
                            ComboBox {
                                id: retention
                                objectName: "retentionPicker"
                                Layout.preferredWidth: 260
                                model: view.privacy.retentionOptions
                                textRole: "label"
                                valueRole: "id"
                                currentIndex: view.privacy.retentionIndex
                                displayText: currentIndex >= 0 ? currentText : ""
                                Accessible.name: "Retention"
                                font.pixelSize: QuilletTheme.fontCallout
                                contentItem: Text {
                                    leftPadding: 12
                                    text: retention.displayText
                                    textFormat: Text.PlainText
                                    font: retention.font
                                    color: QuilletPalette.accent
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                background: Rectangle {
                                    implicitHeight: 32
                                    radius: QuilletTheme.radiusMd
                                    color: retention.down ? QuilletPalette.surfaceMuted : QuilletPalette.surfaceRaised
                                    border.color: retention.activeFocus ? QuilletPalette.accent : QuilletPalette.border
                                }
                                // The menu's entries in the palette's colours: the stock highlight
                                // draws white text on a pale row in the light scheme.
                                delegate: ItemDelegate {
                                    id: retentionEntry
                                    required property var modelData
                                    required property int index
                                    width: ListView.view ? ListView.view.width : implicitWidth
                                    highlighted: retention.highlightedIndex === index
                                    contentItem: Text {
                                        text: retentionEntry.modelData.label
                                        textFormat: Text.PlainText
                                        font.pixelSize: QuilletTheme.fontCallout
                                        font.weight: retention.currentIndex === retentionEntry.index ? Font.DemiBold
                                                                                                     : Font.Normal
                                        color: QuilletPalette.textPrimary
                                        elide: Text.ElideRight
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    background: Rectangle {
                                        visible: retentionEntry.highlighted || retentionEntry.down
                                        color: QuilletPalette.surfaceMuted
                                    }
                                }
                                onActivated: index => {
                                    const id = view.privacy.retentionOptions[index].id;
                                    currentIndex = Qt.binding(() => view.privacy.retentionIndex);
                                    view.privacy.saveRetentionLater(id);
                                }
                            }
                        }
                        Divider {}
                        SettingsToggle {
                            objectName: "memoryToggle"
                            title: "Searchable memory"
                            detail: "Index transcripts so Ask Memory can search them."
                            value: view.privacy.hasPrivacy && view.privacy.privacy.memoryIndexingEnabled
                            onToggled: on => view.privacy.saveMemoryIndexingLater(on)
                        }
                        SettingsToggle {
                            objectName: "sharingToggle"
                            title: "Allow sharing"
                            detail: "Let you create share links for recordings."
                            value: view.privacy.hasPrivacy && view.privacy.privacy.sharingEnabled
                            onToggled: on => view.privacy.saveSharingLater(on)
                        }
                    }
                    Spinner {
                        objectName: "privacySpinner"
                        visible: !view.privacy.hasPrivacy && view.privacy.isLoading
                        color: QuilletPalette.textSecondary
                    }
                    Text {
                        objectName: "privacyFailed"
                        visible: !view.privacy.hasPrivacy && !view.privacy.isLoading
                        text: "Couldn't load privacy settings."
                        textFormat: Text.PlainText
                        color: QuilletPalette.textMuted
                    }
                }

                // ---- General ----
                SettingsCard {
                    objectName: "generalCard"
                    title: "General"
                    systemImage: "gearshape"
                    contentSpacing: 12

                    SettingsToggle {
                        objectName: "launchAtLoginToggle"
                        title: "Open Quillet at login"
                        // The shortcut is named only while it works.
                        detail: Shell.hasStatusArea
                                ? (Shell.shortcutText !== ""
                                   ? "Keep the tray's quick recorder ready so " + Shell.shortcutText
                                     + " can start a recording any time."
                                   : "Keep the tray's quick recorder ready to start a recording any time.")
                                : (Shell.shortcutText !== ""
                                   ? "Keep the quick recorder ready so " + Shell.shortcutText
                                     + " or the Record menu can start a recording any time."
                                   : "Keep the quick recorder ready so the Record menu can start a recording any time.")
                        value: view.local.launchAtLogin
                        onToggled: on => view.local.launchAtLogin = on
                    }
                    // Why there is no shortcut. Wrapped at the card's width
                    // before the card measures it, so the rows above keep their places.
                    Item {
                        Layout.fillWidth: true
                        visible: shortcutReason.text !== ""
                        implicitHeight: shortcutReason.implicitHeight
                        Text {
                            id: shortcutReason
                            objectName: "shortcutUnavailable"
                            width: parent.width
                            text: Shell.shortcutUnavailableReason
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.textMuted
                        }
                    }
                }

                // ---- System audio ----
                SettingsCard {
                    objectName: "systemAudioCard"
                    title: "System Audio"
                    systemImage: "speaker.wave.2"
                    contentSpacing: 12

                    Caption {
                        text: "Also capture the other side of a call \u2014 from one app you pick, like Zoom or Teams \u2014 "
                              + "mixed with your microphone into one recording. Requires system audio access. "
                              + (Shell.hasStatusArea ? "Available in both the tray's quick recorder and Live Transcription."
                                                     : "Available in both the quick recorder (the Record menu"
                                                       + (Shell.shortcutText !== "" ? " or " + Shell.shortcutText : "")
                                                       + ") and Live Transcription.")
                    }
                    SystemAudioToggle {
                        id: audioToggle
                        objectName: "systemAudioToggle"
                        Layout.fillWidth: true
                        preferences: SettingsServices.preferences
                    }
                    ColumnLayout {
                        objectName: "audioTestBlock"
                        visible: audioToggle.model.hasTarget
                        Layout.fillWidth: true
                        spacing: 6
                        readonly property bool testing: view.audioTest.result === SystemAudioTestModel.Testing
                        RowLayout {
                            spacing: 10
                            QuilletSecondaryButton {
                                objectName: "audioTestButton"
                                enabled: !parent.parent.testing
                                font.pixelSize: QuilletTheme.fontCallout
                                text: parent.parent.testing ? "Testing\u2026" : "Test system audio"
                                onClicked: view.audioTest.runLater()
                                contentItem: ButtonLabel {
                                    busy: parent.parent.parent.testing
                                    text: parent.text
                                    pixelSize: QuilletTheme.fontCallout
                                }
                            }
                            Text {
                                objectName: "audioTestHint"
                                visible: parent.parent.testing
                                text: "Play something (e.g. a video) for the most useful result."
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontCaption2
                                color: QuilletPalette.textMuted
                            }
                        }
                        IconLabel {
                            objectName: "audioTestResult"
                            Layout.fillWidth: true
                            visible: view.audioTest.resultText !== ""
                            readonly property int result: view.audioTest.result
                            symbol: result === SystemAudioTestModel.AudioDetected ? "checkmark.circle.fill"
                                  : result === SystemAudioTestModel.StreamOkNoAudio ? "checkmark.circle" : "xmark.circle.fill"
                            iconTint: result === SystemAudioTestModel.Failure ? QuilletPalette.danger : QuilletPalette.success
                            tint: result === SystemAudioTestModel.Failure ? QuilletPalette.danger : QuilletPalette.textSecondary
                            text: view.audioTest.resultText
                        }
                    }
                    Divider {}
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        SettingsToggle {
                            objectName: "meetingDetectionToggle"
                            title: "Offer to record when a meeting starts"
                            value: view.local.meetingDetectionEnabled
                            onToggled: on => view.local.meetingDetectionEnabled = on
                        }
                        Caption {
                            text: "Watches for a Zoom, Teams, Webex, Slack huddle or Google Meet call starting and shows a "
                                  + "prompt you can ignore \u2014 it disappears on its own. Quillet never joins the meeting; "
                                  + "nothing is recorded unless you click Record."
                        }
                        Caption {
                            objectName: "windowTitleHint"
                            visible: view.local.showsWindowTitleHint
                            text: "Needs system audio access to see when a meeting window opens \u2014 enable it above, "
                                  + "then relaunch Quillet."
                            font.pixelSize: QuilletTheme.fontCaption2
                            color: QuilletPalette.warning
                        }
                    }
                }

                // ---- Notifications ----
                SettingsCard {
                    objectName: "notificationsCard"
                    title: "Notifications"
                    systemImage: "bell"
                    contentSpacing: 14

                    SettingsToggle {
                        objectName: "notificationsToggle"
                        title: "Summary ready alerts"
                        detail: "Get notified when a recording finishes transcribing and summarizing."
                        value: view.local.notificationsEnabled
                        onToggled: on => view.local.notificationsEnabled = on
                    }
                }

                // ---- Custom vocabulary ----
                SettingsCard {
                    objectName: "vocabularyCard"
                    title: "Custom Vocabulary"
                    systemImage: "text.badge.plus"
                    contentSpacing: 12

                    Caption {
                        text: "These words are used as hints to improve transcription accuracy for names, technical "
                              + "terms, or jargon."
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        QuilletTextField {
                            id: vocabField
                            objectName: "vocabularyField"
                            Layout.fillWidth: true
                            placeholderText: "Add a word or name..."
                            text: view.vocabulary.newWord
                            onTextEdited: view.vocabulary.newWord = text
                            onAccepted: view.vocabulary.addWordLater()
                        }
                        QuilletSecondaryButton {
                            objectName: "vocabularyAdd"
                            text: "Add"
                            enabled: view.vocabulary.canAdd
                            onClicked: view.vocabulary.addWordLater()
                        }
                    }
                    LoadFailure {
                        objectName: "vocabularyLoadError"
                        Layout.fillWidth: true
                        inline: true
                        message: view.vocabulary.loadError
                        onRetry: view.vocabulary.loadLater()
                    }
                    Caption {
                        objectName: "vocabularyError"
                        visible: view.vocabulary.error !== ""
                        text: view.vocabulary.error
                        color: QuilletPalette.danger
                    }
                    Text {
                        objectName: "vocabularyEmpty"
                        visible: view.vocabulary.words.length === 0 && view.vocabulary.loadError === ""
                        topPadding: 4
                        bottomPadding: 4
                        text: "No custom words yet."
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontCallout
                        color: QuilletPalette.textMuted
                    }
                    ColumnLayout {
                        visible: view.vocabulary.words.length > 0
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            model: view.vocabulary.words
                            delegate: Rectangle {
                                required property var modelData
                                Layout.fillWidth: true
                                implicitHeight: wordRow.implicitHeight + 12
                                radius: 8
                                color: QuilletPalette.surfaceMuted
                                RowLayout {
                                    id: wordRow
                                    anchors.fill: parent
                                    anchors.leftMargin: 10
                                    anchors.rightMargin: 10
                                    anchors.topMargin: 6
                                    anchors.bottomMargin: 6
                                    Text {
                                        Layout.fillWidth: true
                                        text: PlainText.cut(modelData.word, 500)
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: QuilletTheme.fontCallout
                                        color: QuilletPalette.textPrimary
                                    }
                                    LinkButton {
                                        text: "Remove"
                                        weight: Font.Normal
                                        tint: QuilletPalette.danger
                                        Accessible.name: "Remove " + modelData.word
                                        onClicked: view.vocabulary.removeWordLater(modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }

                // ---- Google Calendar ----
                SettingsCard {
                    objectName: "calendarCard"
                    visible: view.calendar.cardShown
                    title: "Google Calendar"
                    systemImage: "calendar"
                    contentSpacing: 12

                    Caption {
                        text: "Get a reminder a few minutes before each meeting starts, with one click to record it. "
                              + "Read-only \u2014 Quillet never changes your calendar."
                        color: QuilletPalette.textSecondary
                    }
                    RowLayout {
                        objectName: "calendarLoadFailedRow"
                        visible: !view.calendar.hasStatus
                        Layout.fillWidth: true
                        Caption { text: "Couldn't load Google Calendar status." }
                        LinkButton {
                            objectName: "calendarRetry"
                            text: "Try again"
                            weight: Font.Normal
                            onClicked: view.calendar.loadStatusLater()
                        }
                    }
                    RowLayout {
                        objectName: "calendarConnectedRow"
                        visible: view.calendar.hasStatus && view.calendar.connected
                        Layout.fillWidth: true
                        IconLabel {
                            symbol: "checkmark.circle.fill"
                            text: "Connected"
                            tint: QuilletPalette.success
                            pixelSize: QuilletTheme.fontCallout
                        }
                        Item { Layout.fillWidth: true }
                        LinkButton {
                            objectName: "calendarDisconnect"
                            enabled: !view.calendar.busy
                            text: "Disconnect"
                            pixelSize: QuilletTheme.fontCallout
                            tint: QuilletPalette.danger
                            onClicked: view.calendar.disconnectLater()
                        }
                    }
                    QuilletPrimaryButton {
                        objectName: "calendarConnect"
                        visible: view.calendar.hasStatus && !view.calendar.connected
                        enabled: !view.calendar.busy
                        text: "Connect Google Calendar"
                        onClicked: view.calendar.connectLater()
                        contentItem: Item {
                            implicitWidth: connectLabel.implicitWidth
                            implicitHeight: connectLabel.implicitHeight
                            ButtonLabel {
                                id: connectLabel
                                anchors.centerIn: parent
                                visible: !view.calendar.busy
                                symbol: "calendar.badge.plus"
                                text: "Connect Google Calendar"
                                tint: QuilletPalette.onAccent
                            }
                            Spinner {
                                anchors.centerIn: parent
                                visible: view.calendar.busy
                                color: QuilletPalette.onAccent
                            }
                        }
                    }
                    Caption {
                        objectName: "calendarError"
                        visible: view.calendar.error !== ""
                        text: view.calendar.error
                        color: QuilletPalette.danger
                    }
                }

                // ---- Integrations ----
                SettingsCard {
                    objectName: "integrationsCard"
                    title: "Integrations"
                    systemImage: "puzzlepiece.extension"
                    contentSpacing: 12

                    Caption { text: "Connect Quillet to Slack and Notion to automatically share transcripts." }
                    LoadFailure {
                        objectName: "integrationsLoadError"
                        Layout.fillWidth: true
                        inline: true
                        message: view.integrations.loadError
                        onRetry: view.integrations.loadLater()
                    }
                    Caption {
                        objectName: "integrationDeleteError"
                        visible: view.integrations.deleteError !== ""
                        text: view.integrations.deleteError
                        color: QuilletPalette.danger
                    }
                    IntegrationRow {
                        model: view.integrations
                        kind: "slack"
                        title: "Slack"
                        help: "Paste an Incoming Webhook URL from your Slack app."
                        QuilletTextField {
                            objectName: "slackUrlField"
                            Layout.fillWidth: true
                            placeholderText: "https://hooks.slack.com/services/\u2026"
                            text: view.integrations.slackUrl
                            onTextEdited: view.integrations.slackUrl = text
                        }
                    }
                    Divider {}
                    IntegrationRow {
                        model: view.integrations
                        kind: "notion"
                        title: "Notion"
                        help: "Create an integration at https://www.notion.so/my-integrations and share your database with it."
                        QuilletTextField {
                            objectName: "notionTokenField"
                            Layout.fillWidth: true
                            placeholderText: "Integration token (secret_\u2026)"
                            // A token is a credential: masked like the other secrets of this card.
                            echoMode: TextInput.Password
                            text: view.integrations.notionToken
                            onTextEdited: view.integrations.notionToken = text
                        }
                        QuilletTextField {
                            objectName: "notionDatabaseField"
                            Layout.fillWidth: true
                            placeholderText: "Database ID"
                            text: view.integrations.notionDatabaseId
                            onTextEdited: view.integrations.notionDatabaseId = text
                        }
                    }
                    Divider {}
                    IntegrationRow {
                        model: view.integrations
                        kind: "webhook"
                        title: "Webhooks"
                        help: "Fires on every finished recording \u2014 compatible with Zapier, Make, n8n, or your own endpoint."
                        QuilletTextField {
                            objectName: "webhookUrlField"
                            Layout.fillWidth: true
                            placeholderText: "https://hooks.zapier.com/hooks/catch/\u2026"
                            text: view.integrations.webhookUrl
                            onTextEdited: view.integrations.webhookUrl = text
                        }
                        QuilletTextField {
                            objectName: "webhookSecretField"
                            Layout.fillWidth: true
                            placeholderText: "Signing secret (optional)"
                            echoMode: TextInput.Password
                            text: view.integrations.webhookSecret
                            onTextEdited: view.integrations.webhookSecret = text
                        }
                    }
                    Divider {}
                    IntegrationRow {
                        model: view.integrations
                        kind: "hubspot"
                        title: "HubSpot"
                        help: "Logs each recording as a Note in your HubSpot activity feed."
                        QuilletTextField {
                            objectName: "hubspotTokenField"
                            Layout.fillWidth: true
                            placeholderText: "Private App access token (pat-\u2026)"
                            echoMode: TextInput.Password
                            text: view.integrations.hubspotToken
                            onTextEdited: view.integrations.hubspotToken = text
                        }
                    }
                }

                // ---- Recording & consent ----
                SettingsCard {
                    objectName: "consentCard"
                    title: "Recording & consent"
                    systemImage: "person.2.wave.2"
                    contentSpacing: 10

                    Text {
                        Layout.fillWidth: true
                        text: (Shell.hasStatusArea ? "Quillet never records secretly. The tray icon fills in while recording "
                                                   : "Quillet never records secretly. A banner shows in the window while recording ")
                              + "and a consent reminder appears every time."
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: QuilletTheme.fontCallout
                        color: QuilletPalette.textSecondary
                    }
                    IconLabel {
                        Layout.fillWidth: true
                        symbol: "info.circle"
                        text: "Recording laws vary by location. In many places everyone must consent. Always ask first."
                        tint: QuilletPalette.textMuted
                    }
                }

                // ---- Your data ----
                SettingsCard {
                    objectName: "dataCard"
                    title: "Your data"
                    systemImage: "arrow.down.doc"
                    contentSpacing: 10

                    QuilletSecondaryButton {
                        objectName: "exportButton"
                        enabled: !view.dataExport.isExporting
                        text: view.dataExport.isExporting ? "Preparing export\u2026" : "Export all my data (JSON)"
                        onClicked: view.dataExport.exportDataLater()
                        contentItem: ButtonLabel {
                            busy: view.dataExport.isExporting
                            text: parent.text
                        }
                    }
                    Caption {
                        objectName: "exportError"
                        visible: view.dataExport.error !== ""
                        text: view.dataExport.error
                        color: QuilletPalette.danger
                    }
                }

                // ---- About ----
                SettingsCard {
                    objectName: "aboutCard"
                    title: "About"
                    systemImage: "info.circle"
                    contentSpacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: "Quillet for Linux"
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontCallout
                            font.weight: Font.Medium
                            color: QuilletPalette.textPrimary
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            objectName: "versionText"
                            text: screen.versionText
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.textMuted
                        }
                    }
                    Caption {
                        text: "AI may make mistakes. Always verify important details against the original recording."
                    }
                }
            }
        }
    }

    // ---- Dialogs and sheets ----
    QuilletDialog {
        id: deleteDialog
        objectName: "deleteAccountDialog"
        title: "Delete your account?"
        message: "This permanently deletes your account, recordings, and all data. This cannot be undone."
        acceptText: "Delete everything"
        destructive: true
        onAccepted: view.account.deleteAccountLater()
    }

    Component {
        id: changeEmailSheet
        ChangeEmailSheet {
            requirePassword: view.account.isPasswordAccount
            onDone: view.account.refreshUserAfterSheet()
            onCloseRequested: sheetPopup.close()
        }
    }
    Component {
        id: changePasswordSheet
        ChangePasswordSheet {
            requireCurrent: view.account.isPasswordAccount
            onDone: view.account.refreshUserAfterSheet()
            onCloseRequested: sheetPopup.close()
        }
    }
    Popup {
        id: sheetPopup
        objectName: "accountSheet"
        property Component sheet: null
        function openSheet(component) {
            sheet = component;
            open();
        }
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        // Escape belongs to the sheet alone, which ignores it while its
        // request runs: closing then would skip `done` and the user refresh.
        closePolicy: Popup.NoAutoClose
        onClosed: sheet = null
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
        background: Rectangle {
            radius: QuilletTheme.radiusLg
            color: QuilletPalette.background
            border.color: QuilletPalette.borderStrong
        }
        contentItem: Loader {
            active: sheetPopup.sheet !== null
            sourceComponent: sheetPopup.sheet
        }
    }
}
