import QtQuick
import QtQuick.Layouts
import Quillet

// Banners above the detail content, top to bottom: a running quick
// recording, a quick recording whose upload failed or that the disk stopped,
// backups to recover, a session the keyring did not keep, a newer version.
ColumnLayout {
    id: strip
    spacing: 0
    readonly property QuickRecorder recorder: Shell.quickRecorder
    readonly property UpdateChecker updates: Shell.updateChecker

    LiveRecordingBanner {
        Layout.fillWidth: true
        visible: strip.recorder !== null && strip.recorder.phase === QuickRecorder.Recording
        paused: strip.recorder ? strip.recorder.paused : false
        notice: strip.recorder ? strip.recorder.micCaptureNotice : ""
        systemAudioTarget: strip.recorder ? strip.recorder.confirmedSystemAudioTarget : ""
        useCaseLabel: strip.recorder ? strip.recorder.useCaseLabel : ""
        elapsed: strip.recorder ? strip.recorder.elapsed : 0
        reduceMotion: Appearance.reducedMotion
        onTogglePause: strip.recorder.togglePause()
        onStop: strip.recorder.stopLater()
    }
    UploadFailedBanner {
        Layout.fillWidth: true
        visible: title !== ""
        title: strip.recorder ? strip.recorder.uploadNoticeTitle : ""
        detail: strip.recorder ? strip.recorder.uploadNoticeText : ""
        onDismiss: strip.recorder.dismissUploadNotice()
    }
    RecoveryBanner {
        Layout.fillWidth: true
        recovery: Shell.backupRecovery
        visible: recovery !== null && recovery.pending.length > 0
    }
    SessionNotStoredBanner {
        Layout.fillWidth: true
        visible: AppState.sessionNotStored
        reason: AppState.sessionNotStoredReason
        onDismiss: AppState.dismissSessionNotStored()
    }
    UpdateBanner {
        Layout.fillWidth: true
        visible: strip.updates !== null && strip.updates.available
        version: strip.updates ? strip.updates.availableVersion : ""
        notes: strip.updates ? strip.updates.availableNotes : ""
        url: strip.updates ? strip.updates.availableUrl : ""
        onDownload: Shell.openUrl(url)
        onDismiss: strip.updates.dismiss()
    }
}
