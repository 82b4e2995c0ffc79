import QtQuick
import QtQuick.Layouts
import Quillet

// Banners above the detail content, top to bottom: a running quick
// recording, a quick recording whose upload failed or that the disk stopped,
// backups to recover, a session the keyring did not keep, a newer version.
// A positioner rather than a layout: its height follows the banners shown
// also when the window was built while one showed (the layout of this Qt
// kept a banner's height after the banner went, until the window was
// resized).
Column {
    id: strip
    spacing: 0
    readonly property QuickRecorder recorder: Shell.quickRecorder
    readonly property UpdateChecker updates: Shell.updateChecker

    LiveRecordingBanner {
        width: strip.width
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
        width: strip.width
        visible: title !== ""
        title: strip.recorder ? strip.recorder.uploadNoticeTitle : ""
        detail: strip.recorder ? strip.recorder.uploadNoticeText : ""
        onDismiss: strip.recorder.dismissUploadNotice()
    }
    RecoveryBanner {
        width: strip.width
        recovery: Shell.backupRecovery
        visible: recovery !== null && recovery.pending.length > 0
    }
    SessionNotStoredBanner {
        width: strip.width
        visible: AppState.sessionNotStored
        reason: AppState.sessionNotStoredReason
        onDismiss: AppState.dismissSessionNotStored()
    }
    UpdateBanner {
        width: strip.width
        visible: strip.updates !== null && strip.updates.available
        version: strip.updates ? strip.updates.availableVersion : ""
        notes: strip.updates ? strip.updates.availableNotes : ""
        url: strip.updates ? strip.updates.availableUrl : ""
        onDownload: Shell.openUrl(url)
        onDismiss: strip.updates.dismiss()
    }
}
