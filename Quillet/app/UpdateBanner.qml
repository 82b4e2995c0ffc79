import QtQuick
import QtQuick.Layouts
import Quillet

// A newer version is on offer.
BannerFrame {
    id: banner
    property string version
    property string notes
    property url url
    readonly property string title: "Quillet " + version + " is available"
    signal download()
    signal dismiss()

    SymbolIcon { symbol: "arrow.down.circle.fill"; size: 18; color: QuilletPalette.accent }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Text {
            objectName: "title"
            text: banner.title
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontSubheadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            Layout.fillWidth: true
            visible: banner.notes !== ""
            text: banner.notes
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
    }
    QuilletPrimaryButton {
        text: "Download"
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5
        font.pixelSize: QuilletTheme.fontCaption
        onClicked: banner.download()
    }
    DismissButton { onClicked: banner.dismiss() }
}
