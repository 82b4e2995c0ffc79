import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The live section: choose what is captured, start, watch the transcript as
// it arrives, pause or stop; the layout follows the streamer's phase.
Rectangle {
    id: view
    color: QuilletPalette.background
    readonly property alias model: liveModel
    readonly property var streamer: liveModel.streamer
    readonly property int phase: streamer ? streamer.phase : LiveAudioStreamer.Idle
    /// False while the main window keeps this screen out of sight behind another section.
    property bool shown: true

    // A button's label with its symbol in front.
    component SymbolLabel: Item {
        property string symbol
        property string text
        property color color
        property font font
        implicitWidth: labelRow.implicitWidth
        implicitHeight: labelRow.implicitHeight
        Row {
            id: labelRow
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: parent.parent.symbol
                size: 13
                color: parent.parent.color
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: parent.parent.text
                textFormat: Text.PlainText
                font: parent.parent.font
                color: parent.parent.color
            }
        }
    }

    LiveCaptureModel {
        id: liveModel
        appState: AppState
        systemAudio: audioToggle.model
    }

    // ---- setup (idle) ----
    ScrollView {
        id: setup
        objectName: "setupLayout"
        anchors.fill: parent
        visible: view.phase === LiveAudioStreamer.Idle
        contentWidth: availableWidth
        // Nothing scrolls sideways. The style's horizontal bar would still lie
        // along the foot, unseen, and take the clicks meant for what is under it.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: setup.availableWidth
            spacing: 24

            Item { Layout.preferredHeight: 16 }
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                symbol: "waveform.badge.mic"
                size: 52
                color: QuilletPalette.accent
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Live Transcription"
                    font.pixelSize: QuilletTheme.fontTitle2
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Your transcript appears in real time as you speak."
                    font.pixelSize: QuilletTheme.fontSubheadline
                    color: QuilletPalette.textSecondary
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 280
                spacing: 8
                Text {
                    text: "WHAT ARE YOU CAPTURING?"
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textMuted
                }
                UseCaseMenuPicker {
                    objectName: "useCasePicker"
                    Layout.preferredWidth: 280
                    selection: liveModel.useCase
                    onPicked: useCase => liveModel.useCase = useCase
                }
                SystemAudioToggle {
                    id: audioToggle
                    Layout.preferredWidth: 280
                    preferences: liveModel.preferences
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 280
                spacing: 8
                Text {
                    text: "LANGUAGE"
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textMuted
                }
                AbstractButton {
                    id: languagePicker
                    objectName: "languagePicker"
                    FocusRing { cornerRadius: 8 }
                    Layout.preferredWidth: 280
                    readonly property string label: liveModel.language === "" ? "Auto-detect"
                                                    : Vocabularies.languageName(liveModel.language)
                    implicitHeight: languageRow.implicitHeight + 14
                    hoverEnabled: true
                    Accessible.role: Accessible.ComboBox
                    Accessible.name: label
                    background: Rectangle {
                        radius: height / 2
                        color: QuilletPalette.surfaceMuted
                        border.color: QuilletPalette.border
                        border.width: 1
                    }
                    contentItem: Item {
                        implicitHeight: languageRow.implicitHeight
                        RowLayout {
                            id: languageRow
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                text: languagePicker.label
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontSubheadline
                                font.weight: Font.Medium
                                color: QuilletPalette.textPrimary
                            }
                            SymbolIcon {
                                symbol: "chevron.up.chevron.down"
                                size: QuilletTheme.fontCaption2
                                color: QuilletPalette.textMuted
                            }
                        }
                    }
                    onClicked: languageMenu.get().popup(languagePicker, 0, languagePicker.height)
                    LazyPopup {
                        id: languageMenu
                        sourceComponent: QuilletMenu {
                            objectName: "languageMenu"
                            Repeater {
                                model: [{ code: "", name: "Auto-detect" }].concat(Vocabularies.languages())
                                QuilletMenuItem {
                                    required property var modelData
                                    label: modelData.name
                                    onTriggered: liveModel.language = modelData.code
                                }
                            }
                        }
                    }
                }
            }
            QuilletPrimaryButton {
                objectName: "startButton"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 260 + leftPadding + rightPadding
                text: "Start Live Recording"
                contentItem: SymbolLabel {
                    symbol: "mic.fill"
                    text: parent.text
                    font: parent.font
                    color: QuilletPalette.onAccent
                }
                onClicked: liveModel.startRecording()
            }
            // Without meetings the section takes no room, and no spacing either.
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                UpcomingMeetingsSection {
                    id: upcoming
                    objectName: "upcomingMeetings"
                    Layout.alignment: Qt.AlignHCenter
                    shown: view.shown
                    onRecord: meeting => liveModel.recordMeeting(meeting.title)
                }
                Text {
                    objectName: "consentNote"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: upcoming.model.meetings.length > 0 ? 24 : 0
                    text: "Make sure everyone present consents to being recorded."
                    font.pixelSize: QuilletTheme.fontCaption
                    color: QuilletPalette.textMuted
                }
            }
            Item { Layout.preferredHeight: 16 }
        }
    }

    // ---- waiting (requesting, connecting) ----
    Column {
        objectName: "waitingLayout"
        anchors.centerIn: parent
        spacing: 14
        visible: view.phase === LiveAudioStreamer.Requesting || view.phase === LiveAudioStreamer.Connecting
        Spinner { anchors.horizontalCenter: parent.horizontalCenter; size: 28; color: QuilletPalette.accent }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.phase === LiveAudioStreamer.Requesting ? "Requesting microphone access…" : "Connecting…"
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontSubheadline
            color: QuilletPalette.textSecondary
        }
    }

    // ---- recording ----
    ColumnLayout {
        objectName: "recordingLayout"
        anchors.fill: parent
        spacing: 0
        visible: view.phase === LiveAudioStreamer.Recording

        Column {
            Layout.fillWidth: true
            topPadding: 28
            bottomPadding: 18
            spacing: 8
            TimeLabel {
                objectName: "elapsedText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Format.duration(view.streamer ? view.streamer.elapsed : 0)
                font.pixelSize: 46
                font.weight: Font.DemiBold
                color: QuilletPalette.textPrimary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                readonly property bool paused: view.streamer ? view.streamer.isPaused : false
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8; height: 8; radius: 4
                    color: parent.paused ? QuilletPalette.textMuted : QuilletPalette.recordPulse
                    scale: parent.paused ? 1 : 1 + 0.6 * (view.streamer ? view.streamer.level : 0)
                    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
                }
                Text {
                    objectName: "statusText"
                    text: parent.paused ? "Paused" : "Recording live"
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontSubheadline
                    color: parent.paused ? QuilletPalette.textMuted : QuilletPalette.recordPulse
                }
            }
            Rectangle {
                objectName: "systemAudioBadge"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.streamer ? view.streamer.hasConfirmedSystemAudio : false
                implicitWidth: badgeRow.implicitWidth + 20
                implicitHeight: badgeRow.implicitHeight + 8
                radius: height / 2
                color: QuilletPalette.accentSoft
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 4
                    SymbolIcon { symbol: "speaker.wave.2.fill"; size: 11; color: QuilletPalette.accent }
                    Text {
                        text: "System audio included"
                        font.pixelSize: QuilletTheme.fontCaption
                        font.weight: Font.Medium
                        color: QuilletPalette.accent
                    }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                visible: view.streamer ? (!view.streamer.hasConfirmedSystemAudio && view.streamer.isSystemAudioActive) : false
                SymbolIcon { symbol: "speaker.wave.1"; size: 10; color: QuilletPalette.textMuted }
                Text {
                    text: "Waiting for system audio…"
                    font.pixelSize: QuilletTheme.fontCaption2
                    color: QuilletPalette.textMuted
                }
            }
            Text {
                objectName: "systemAudioNotice"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 320)
                visible: view.streamer ? (!view.streamer.hasConfirmedSystemAudio && !view.streamer.isSystemAudioActive
                                          && view.streamer.systemAudioNotice !== "") : false
                text: view.streamer ? view.streamer.systemAudioNotice : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: QuilletTheme.fontCaption2
                color: QuilletPalette.textMuted
            }
            Text {
                objectName: "backupNotice"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 320)
                visible: text !== ""
                text: view.streamer ? view.streamer.backupNotice : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: QuilletTheme.fontCaption2
                color: QuilletPalette.danger
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }

        ListView {
            id: transcript
            objectName: "transcriptList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            topMargin: 20
            bottomMargin: 20
            leftMargin: 20
            rightMargin: 20
            // The streamer changes rows in place: a new list from the service
            // would otherwise rebuild the view and throw the reader back to the top.
            model: view.streamer ? view.streamer.segmentRows : null
            // The last row at the bottom, its padding below it in view too.
            function showLastRow() {
                positionViewAtEnd();
                contentY = Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height);
            }
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            property int lastCount: 0
            // A timer of the list's own, not Qt.callLater: the rows also
            // change as the list is torn down, and the call would outlive it.
            Timer {
                id: lastRowLater
                interval: 0
                onTriggered: transcript.showLastRow()
            }
            onCountChanged: {
                if (count !== lastCount && count > 0 && lastRowLater)
                    lastRowLater.restart();
                lastCount = count;
            }
            delegate: RowLayout {
                required property real segmentStart
                required property string segmentText
                width: transcript.width - transcript.leftMargin - transcript.rightMargin
                spacing: 10
                Text {
                    Layout.preferredWidth: 44
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    horizontalAlignment: Text.AlignRight
                    text: Format.duration(segmentStart)
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontCaption
                    color: QuilletPalette.textMuted
                }
                Text {
                    objectName: "segmentText"
                    Layout.fillWidth: true
                    text: PlainText.cut(segmentText, PlainText.passage)
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: QuilletTheme.fontBody
                    color: QuilletPalette.textPrimary
                }
            }
            Text {
                objectName: "transcriptPlaceholder"
                visible: transcript.count === 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: 48
                text: "Transcript will appear here…"
                font.pixelSize: QuilletTheme.fontSubheadline
                font.italic: true
                color: QuilletPalette.textMuted
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            Item { Layout.fillWidth: true }
            QuilletSecondaryButton {
                objectName: "pauseButton"
                readonly property bool paused: view.streamer ? view.streamer.isPaused : false
                text: paused ? "Resume" : "Pause"
                contentItem: SymbolLabel {
                    symbol: parent.paused ? "play.fill" : "pause.fill"
                    text: parent.text
                    font: parent.font
                    color: QuilletPalette.textPrimary
                }
                onClicked: liveModel.togglePause()
            }
            QuilletPrimaryButton {
                objectName: "stopButton"
                text: "Stop & Save"
                tint: QuilletPalette.danger
                contentItem: SymbolLabel {
                    symbol: "stop.fill"
                    text: parent.text
                    font: parent.font
                    color: QuilletPalette.onAccent
                }
                onClicked: liveModel.stopAndSave()
            }
            Item { Layout.fillWidth: true }
        }
    }

    // ---- saving ----
    Column {
        objectName: "savingLayout"
        anchors.centerIn: parent
        spacing: 14
        visible: view.phase === LiveAudioStreamer.Processing
        Spinner { anchors.horizontalCenter: parent.horizontalCenter; size: 28; color: QuilletPalette.accent }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Saving your recording…"
            font.pixelSize: QuilletTheme.fontHeadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "savingDetail"
            // Saved without the service's word that it has all the audio, the
            // recording is not called done, and a backup is spoken of only when kept.
            text: !view.streamer || !view.streamer.unconfirmed
                ? "Transcription is done — generating the summary."
                : view.streamer.keptBackup
                    ? "The service didn’t confirm it received all the audio. A local backup is kept."
                    : "The service didn’t confirm it received all the audio."
            font.pixelSize: QuilletTheme.fontSubheadline
            color: QuilletPalette.textSecondary
        }
    }

    // ---- failed ----
    Column {
        objectName: "failureLayout"
        anchors.centerIn: parent
        width: Math.min(parent.width - 60, 360)
        spacing: 16
        visible: view.phase === LiveAudioStreamer.Failed
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "exclamationmark.triangle.fill"
            size: 38
            color: QuilletPalette.danger
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Something went wrong"
            font.pixelSize: QuilletTheme.fontTitle3
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            objectName: "failureMessage"
            width: parent.width
            text: view.streamer ? view.streamer.failureMessage : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: QuilletTheme.fontSubheadline
            color: QuilletPalette.textSecondary
        }
        QuilletPrimaryButton {
            objectName: "tryAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try Again"
            onClicked: liveModel.tryAgain()
        }
    }
}
