import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The tray's quick recorder: choose what is captured, start and stop a
// recording, follow its upload and processing, open the result. Every control
// calls the quick recorder; this view keeps no state of its own. Whoever shows
// it hands it the recorder and answers its two requests to the application.
Rectangle {
    id: popover
    /// The quick recorder shown.
    property QtObject model: null
    /// Asks for the main window to be shown and brought forward.
    signal mainWindowRequested()
    /// Asks for the application to end through its orderly quit path.
    signal quitRequested()
    readonly property bool signedIn: AppState.isSignedIn
    readonly property var recorder: model ? model.recorder : null
    readonly property bool recording: model !== null && model.phase === QuickRecorder.Recording

    color: QuilletPalette.surface
    implicitWidth: 320
    implicitHeight: column.implicitHeight

    function openMainWindow() {
        popover.mainWindowRequested();
    }

    component Caption: Text {
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.textMuted
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 260
    }
    component Headline: Text {
        font.pixelSize: QuilletTheme.fontHeadline
        font.weight: Font.DemiBold
        color: QuilletPalette.textPrimary
        Layout.alignment: Qt.AlignHCenter
    }
    component IconButton: AbstractButton {
        id: ib
        property string symbol
        property string hint
        implicitWidth: 24
        implicitHeight: 24
        Accessible.name: hint
        FocusRing { cornerRadius: 6 }
        PlainToolTip { visible: ib.hovered; label: ib.hint }
        hoverEnabled: true
        contentItem: Item {
            SymbolIcon { anchors.centerIn: parent; symbol: ib.symbol; size: 16; color: QuilletPalette.textMuted }
        }
        background: null
    }
    component BigSpinner: Spinner {
        size: 28
        color: QuilletPalette.textSecondary
        Layout.alignment: Qt.AlignHCenter
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            SymbolIcon { symbol: "waveform.circle.fill"; size: 18; color: QuilletPalette.accent }
            Headline { text: "Quillet" }
            Item { Layout.fillWidth: true }
            IconButton { objectName: "openMainWindow"; symbol: "macwindow"; hint: "Open Quillet"; onClicked: popover.openMainWindow() }
            IconButton { symbol: "power"; hint: "Quit Quillet"; onClicked: popover.quitRequested() }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: QuilletPalette.border }

        // Not signed in (signed out, or the stored session still being
        // restored): only the way to sign in, whatever the recorder is doing.
        ColumnLayout {
            objectName: "signedOutSection"
            Layout.fillWidth: true
            visible: !popover.signedIn
            Layout.margins: 20
            spacing: 12
            SymbolIcon { symbol: "lock"; size: 30; color: QuilletPalette.textMuted; Layout.alignment: Qt.AlignHCenter }
            Headline { text: "Sign in to record" }
            QuilletPrimaryButton { fullWidth: true; text: "Open Quillet to sign in"; onClicked: popover.openMainWindow() }
        }

        // A positioner rather than a layout: its controls come and go with
        // the phase, and the layout of this Qt kept the places of the ready
        // phase, drawing "Stop & summarize" over "Capture as".
        Column {
            id: recordSection
            objectName: "recordSection"
            Layout.fillWidth: true
            visible: popover.signedIn && popover.model !== null
                     && (popover.model.phase === QuickRecorder.Ready || popover.recording)
            Layout.margins: 16
            spacing: 14

            RowLayout {
                width: parent.width
                Caption { text: "Capture as"; Layout.alignment: Qt.AlignVCenter }
                Item { Layout.fillWidth: true }
                UseCaseMenuPicker {
                    objectName: "useCasePicker"
                    enabled: !popover.recording
                    selection: popover.model ? popover.model.selectedUseCase : "general"
                    onPicked: useCase => popover.model.selectedUseCase = useCase
                }
            }
            Loader {
                id: systemAudio
                width: parent.width
                active: popover.model !== null && popover.model.preferences !== null
                // The panel hides and shows its window without touching this
                // row: shown again, the row reads what was chosen meanwhile.
                Connections {
                    target: popover.Window.window
                    function onVisibleChanged() {
                        const row = systemAudio.item;
                        if (popover.Window.window.visible && row && row.visible)
                            row.model.handleAppear();
                    }
                }
                sourceComponent: SystemAudioToggle {
                    preferences: popover.model.preferences
                    disabled: popover.recording
                }
            }
            RecordButton {
                objectName: "recordButton"
                anchors.horizontalCenter: parent.horizontalCenter
                diameter: 84
                isRecording: popover.recording
                level: popover.recorder ? popover.recorder.level : 0
                onClicked: popover.model.toggleRecordingLater()
            }
            TimeLabel {
                objectName: "elapsed"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Format.duration(popover.recorder ? popover.recorder.elapsed : 0)
                font.pixelSize: QuilletTheme.fontTitle2
                font.weight: Font.DemiBold
                color: popover.recording ? QuilletPalette.recordPulse : QuilletPalette.textSecondary
            }
            // System audio: confirmed, waiting for sound, or why it is not included.
            Rectangle {
                visible: popover.recording && popover.recorder.hasConfirmedSystemAudio
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: badge.implicitWidth + 20
                implicitHeight: badge.implicitHeight + 8
                radius: height / 2
                color: QuilletPalette.accentSoft
                RowLayout {
                    id: badge
                    anchors.centerIn: parent
                    spacing: 4
                    SymbolIcon { symbol: "speaker.wave.2.fill"; size: 12; color: QuilletPalette.accent }
                    Text {
                        text: "System audio included"
                        font.pixelSize: QuilletTheme.fontCaption
                        font.weight: Font.Medium
                        color: QuilletPalette.accent
                    }
                }
            }
            Row {
                visible: popover.recording && !popover.recorder.hasConfirmedSystemAudio
                         && popover.recorder.isSystemAudioActive
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "speaker.wave.1"
                    size: 11
                    color: QuilletPalette.textMuted
                }
                Caption { text: "Waiting for system audio…"; font.pixelSize: QuilletTheme.fontCaption2 }
            }
            Caption {
                visible: popover.recording && !popover.recorder.hasConfirmedSystemAudio
                         && !popover.recorder.isSystemAudioActive && text !== ""
                width: parent.width
                text: popover.recorder ? popover.recorder.systemAudioNotice : ""
                font.pixelSize: QuilletTheme.fontCaption2
            }
            Caption {
                objectName: "micNotice"
                visible: popover.recording && text !== ""
                width: parent.width
                text: popover.recorder ? popover.recorder.micCaptureNotice : ""
                font.pixelSize: QuilletTheme.fontCaption2
                font.weight: Font.Medium
                color: QuilletPalette.danger
            }
            QuilletPrimaryButton {
                objectName: "stopButton"
                visible: popover.recording
                width: parent.width
                text: "Stop & summarize"
                symbol: "stop.circle.fill"
                onClicked: popover.model.stopLater()
            }
            AbstractButton {
                objectName: "cancelButton"
                visible: popover.recording
                anchors.horizontalCenter: parent.horizontalCenter
                contentItem: Caption { text: "Cancel" }
                background: null
                onClicked: popover.model.cancelRecording()
            }
            Caption {
                objectName: "startHint"
                visible: !popover.recording
                width: parent.width
                text: "Tap to start recording"
            }
            Rectangle {
                objectName: "micDeniedNotice"
                visible: popover.model !== null && popover.model.micDenied
                width: parent.width
                implicitHeight: denied.implicitHeight + 16
                radius: 8
                color: Qt.rgba(QuilletPalette.danger.r, QuilletPalette.danger.g, QuilletPalette.danger.b, 0.08)
                ColumnLayout {
                    id: denied
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 8
                    spacing: 4
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Microphone access is off."
                        font.pixelSize: QuilletTheme.fontCaption
                        font.weight: Font.DemiBold
                        color: QuilletPalette.danger
                    }
                    AbstractButton {
                        objectName: "openMicrophoneSettings"
                        Layout.alignment: Qt.AlignHCenter
                        contentItem: Text {
                            text: "Open System Settings"
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.accent
                        }
                        background: null
                        onClicked: popover.model.openMicrophoneSettings()
                    }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "person.2.wave.2"
                    size: 11
                    color: QuilletPalette.textMuted
                }
                Caption {
                    text: "Make sure everyone consents to being recorded."
                    font.pixelSize: QuilletTheme.fontCaption2
                    // One line beside its symbol whenever the section has room.
                    width: Math.min(implicitWidth, recordSection.width - 17)
                }
            }
        }

        ColumnLayout {
            objectName: "uploadingSection"
            Layout.fillWidth: true
            // Nothing in it stretches, so it keeps its own width: centre it.
            Layout.alignment: Qt.AlignHCenter
            visible: popover.signedIn && popover.model !== null && popover.model.phase === QuickRecorder.Uploading
            Layout.margins: 24
            spacing: 12
            BigSpinner {}
            Headline { text: "Uploading…" }
            Caption { text: "Saving your recording securely."; color: QuilletPalette.textSecondary }
        }

        ColumnLayout {
            objectName: "processingSection"
            Layout.fillWidth: true
            visible: popover.signedIn && popover.model !== null && popover.model.phase === QuickRecorder.Processing
            Layout.margins: 20
            spacing: 12
            BigSpinner {}
            Headline { text: "Processing…" }
            Caption {
                objectName: "statusLabel"
                text: popover.model ? popover.model.processingLabel : ""
                color: QuilletPalette.textSecondary
            }
            ProgressBar {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                from: 0
                to: 1
                value: popover.model ? popover.model.processingProgress : 0
                background: Rectangle { implicitHeight: 4; radius: 2; color: QuilletPalette.surfaceMuted }
                contentItem: Item {
                    Rectangle {
                        width: parent.width * (popover.model ? popover.model.processingProgress : 0)
                        height: parent.height
                        radius: 2
                        color: QuilletPalette.accent
                    }
                }
            }
            QuilletSecondaryButton {
                fullWidth: true
                text: "Open Quillet while it finishes"
                onClicked: popover.openMainWindow()
            }
        }

        ColumnLayout {
            objectName: "doneSection"
            Layout.fillWidth: true
            visible: popover.signedIn && popover.model !== null && popover.model.phase === QuickRecorder.Done
            Layout.margins: 20
            spacing: 12
            SymbolIcon { symbol: "checkmark.seal.fill"; size: 40; color: QuilletPalette.success; Layout.alignment: Qt.AlignHCenter }
            Headline { text: "Ready" }
            Caption {
                text: popover.model ? PlainText.cut(popover.model.resultTitle, PlainText.line) : ""
                color: QuilletPalette.textSecondary
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            QuilletPrimaryButton {
                fullWidth: true
                text: "Open result"
                symbol: "arrow.up.right.square"
                onClicked: {
                    popover.model.openResult();
                    popover.openMainWindow();
                }
            }
            QuilletSecondaryButton { fullWidth: true; text: "New recording"; onClicked: popover.model.resetToReady() }
        }

        ColumnLayout {
            objectName: "failedSection"
            Layout.fillWidth: true
            visible: popover.signedIn && popover.model !== null && popover.model.phase === QuickRecorder.Failed
            Layout.margins: 20
            spacing: 12
            SymbolIcon {
                symbol: "exclamationmark.triangle.fill"
                size: 34
                color: QuilletPalette.danger
                Layout.alignment: Qt.AlignHCenter
            }
            Headline { text: "Something went wrong" }
            Caption {
                objectName: "failureMessage"
                text: popover.model ? popover.model.failureMessage : ""
                color: QuilletPalette.textSecondary
            }
            Caption {
                objectName: "retryNote"
                visible: popover.model !== null && popover.model.hasLocalRecording
                text: "We kept your recording locally and will retry the upload automatically."
                font.pixelSize: QuilletTheme.fontCaption2
            }
            QuilletPrimaryButton { fullWidth: true; text: "Try again"; onClicked: popover.model.resetToReady() }
        }
    }
}
