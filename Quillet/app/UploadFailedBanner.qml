import QtQuick
import QtQuick.Layouts
import Quillet

// A quick recording's upload failed (which one, why, and that its audio stays
// on this computer for the next try), or the disk stopped a quick recording
// (why, and what became of the part it kept).
BannerFrame {
    id: banner
    property string title
    property string detail
    signal dismiss()

    tint: Qt.rgba(QuilletPalette.warning.r, QuilletPalette.warning.g, QuilletPalette.warning.b, 0.10)

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: "exclamationmark.triangle.fill"
        size: 18
        color: QuilletPalette.warning
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Text {
            objectName: "uploadFailedTitle"
            Layout.fillWidth: true
            text: PlainText.cut(banner.title, PlainText.line)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontSubheadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            objectName: "uploadFailedDetail"
            Layout.fillWidth: true
            text: PlainText.cut(banner.detail, 600)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
    }
    DismissButton {
        Layout.alignment: Qt.AlignTop
        onClicked: banner.dismiss()
    }
}
