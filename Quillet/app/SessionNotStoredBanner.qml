import QtQuick
import QtQuick.Layouts
import Quillet

// The keyring refused this run's session: it lasts until quit, and the next
// launch asks the user to sign in again. Shown once; the reason is the keyring's own.
BannerFrame {
    id: banner
    property string reason
    signal dismiss()

    SymbolIcon { symbol: "exclamationmark.triangle"; size: 18; color: QuilletPalette.warning }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Text {
            objectName: "sessionNotStoredTitle"
            Layout.fillWidth: true
            text: "Quillet couldn't save your session in the system keyring, so you'll need to sign in again next time."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontSubheadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            objectName: "sessionNotStoredReason"
            Layout.fillWidth: true
            visible: banner.reason !== ""
            text: PlainText.cut(banner.reason, PlainText.line)
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
    }
    DismissButton { objectName: "sessionNotStoredDismiss"; onClicked: banner.dismiss() }
}
