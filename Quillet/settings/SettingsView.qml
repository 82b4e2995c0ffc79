import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillet

// The settings screen: one scrolling column of cards, each in its own file and
// given the card model it shows. State and requests live in SettingsScreenModel
// and its card models; this file places the cards and owns the dialog and the
// sheets they ask for.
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

    // Tab down the cards moves the page with the focus.
    FocusInView {
        flickable: scroll.contentItem
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        // Nothing scrolls sideways. The style's horizontal bar would still lie
        // along the foot, unseen, and take the clicks meant for what is under it.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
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
                AccountCard {
                    account: view.account
                    onDeleteRequested: deleteDialog.open()
                }
                SecurityCard {
                    account: view.account
                    onChangeEmailRequested: sheetPopup.openSheet(changeEmailSheet)
                    onChangePasswordRequested: sheetPopup.openSheet(changePasswordSheet)
                }
                PrivacyCard {
                    privacy: view.privacy
                }
                GeneralCard {
                    local: view.local
                    hasStatusArea: SettingsServices.hasStatusArea
                    shortcutText: SettingsServices.shortcutText
                }
                SystemAudioCard {
                    audioTest: view.audioTest
                    local: view.local
                    preferences: SettingsServices.preferences
                    hasStatusArea: SettingsServices.hasStatusArea
                    shortcutText: SettingsServices.shortcutText
                }
                NotificationsCard {
                    local: view.local
                }
                VocabularyCard {
                    vocabulary: view.vocabulary
                }
                CalendarCard {
                    calendar: view.calendar
                }
                IntegrationsCard {
                    integrations: view.integrations
                }
                ConsentCard {
                    hasStatusArea: SettingsServices.hasStatusArea
                }
                DataCard {
                    dataExport: view.dataExport
                }
                AboutCard {
                    versionText: screen.versionText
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
        // The sheet's first field has the keyboard as it opens.
        contentItem: Loader {
            active: sheetPopup.sheet !== null
            focus: true
            sourceComponent: sheetPopup.sheet
        }
    }
}
