import QtQuick
import QtQuick.Layouts
import Quillet

// The System Audio card: which application's sound recordings include, a
// test of that capture with its result, and the offer to record meetings.
SettingsCard {
    id: card
    required property SystemAudioTestModel audioTest
    required property LocalSettingsModel local
    /// The settings the application choice is written to.
    required property QtObject preferences
    /// The desktop shows a status area (tray).
    required property bool hasStatusArea
    /// The recording shortcut as the user types it; empty while there is none.
    required property string shortcutText

    objectName: "systemAudioCard"
    title: "System Audio"
    systemImage: "speaker.wave.2"
    contentSpacing: 12

    CaptionText {
        text: "Also capture the other side of a call \u2014 from one app you pick, like Zoom or Teams \u2014 "
              + "mixed with your microphone into one recording. Requires system audio access. "
              + (card.hasStatusArea ? "Available in both the tray's quick recorder and Live Transcription."
                                     : "Available in both the quick recorder (the Record menu"
                                       + (card.shortcutText !== "" ? " or " + card.shortcutText : "")
                                       + ") and Live Transcription.")
    }
    SystemAudioToggle {
        id: audioToggle
        objectName: "systemAudioToggle"
        Layout.fillWidth: true
        preferences: card.preferences
    }
    ColumnLayout {
        id: testBlock
        objectName: "audioTestBlock"
        visible: audioToggle.model.hasTarget
        Layout.fillWidth: true
        spacing: 6
        readonly property bool testing: card.audioTest.result === SystemAudioTestModel.Testing
        RowLayout {
            spacing: 10
            QuilletSecondaryButton {
                id: testButton
                objectName: "audioTestButton"
                enabled: !testBlock.testing
                font.pixelSize: QuilletTheme.fontCallout
                text: testBlock.testing ? "Testing\u2026" : "Test system audio"
                onClicked: card.audioTest.runLater()
                contentItem: ButtonLabel {
                    busy: testBlock.testing
                    text: testButton.text
                    pixelSize: QuilletTheme.fontCallout
                }
            }
            Text {
                objectName: "audioTestHint"
                visible: testBlock.testing
                text: "Play something (e.g. a video) for the most useful result."
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption2
                color: QuilletPalette.textMuted
            }
        }
        SymbolLabel {
            objectName: "audioTestResult"
            Layout.fillWidth: true
            visible: card.audioTest.resultText !== ""
            readonly property int result: card.audioTest.result
            symbol: result === SystemAudioTestModel.AudioDetected ? "checkmark.circle.fill"
                  : result === SystemAudioTestModel.StreamOkNoAudio ? "checkmark.circle" : "xmark.circle.fill"
            iconTint: result === SystemAudioTestModel.Failure ? QuilletPalette.danger : QuilletPalette.success
            tint: result === SystemAudioTestModel.Failure ? QuilletPalette.danger : QuilletPalette.textSecondary
            text: card.audioTest.resultText
        }
    }
    Divider {}
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        SettingsToggle {
            objectName: "meetingDetectionToggle"
            title: "Offer to record when a meeting starts"
            value: card.local.meetingDetectionEnabled
            onToggled: on => card.local.meetingDetectionEnabled = on
        }
        CaptionText {
            text: "Watches for a Zoom, Teams, Webex, Slack huddle or Google Meet call starting and shows a "
                  + "prompt you can ignore \u2014 it disappears on its own. Quillet never joins the meeting; "
                  + "nothing is recorded unless you click Record."
        }
        CaptionText {
            objectName: "windowTitleHint"
            visible: card.local.showsWindowTitleHint
            text: card.local.windowTitleHint
            font.pixelSize: QuilletTheme.fontCaption2
            color: QuilletPalette.warning
        }
    }
}
