import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// Live-recording backups waiting for the user's decision, one row each.
Column {
    id: banner
    required property BackupRecovery recovery

    Repeater {
        model: banner.recovery ? banner.recovery.pending : []
        BannerFrame {
            id: row
            required property var modelData
            readonly property bool recovering: banner.recovery.recoveringIds.indexOf(modelData.id) >= 0
            width: banner.width

            SymbolIcon { symbol: "waveform.badge.exclamationmark"; size: 18; color: QuilletPalette.accent }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Text {
                    text: "Recover “" + PlainText.cut(row.modelData.title, PlainText.line) + "”?"
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontSubheadline
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: "We kept a local backup of audio that didn’t finish saving."
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: QuilletTheme.fontCaption
                    color: QuilletPalette.textSecondary
                }
            }
            Spinner { visible: row.recovering; size: 14; color: QuilletPalette.textSecondary }
            QuilletPrimaryButton {
                visible: !row.recovering
                text: "Recover"
                leftPadding: 12
                rightPadding: 12
                topPadding: 5
                bottomPadding: 5
                font.pixelSize: QuilletTheme.fontCaption
                onClicked: banner.recovery.recoverLater(row.modelData.id)
            }
            DismissButton {
                objectName: "recoveryDismiss"
                visible: !row.recovering
                onClicked: banner.recovery.dismiss(row.modelData.id)
            }
        }
    }

    QuilletDialog {
        id: alert
        title: "Couldn’t Recover Recording"
        message: banner.recovery ? banner.recovery.recoveryError : ""
        cancelText: ""
        visible: banner.recovery !== null && banner.recovery.recoveryError !== ""
        onClosed: if (banner.recovery) banner.recovery.clearError()
    }
}
