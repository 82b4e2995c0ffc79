import QtQuick
import QtQuick.Layouts
import Quillet

// A newer version is on offer. The version and notes come from the update
// manifest: plain text, cut before layout.
BannerFrame {
    id: banner
    property string version
    property string notes
    property url url
    readonly property string title: "Quillet " + PlainText.cut(version, PlainText.line) + " is available"
    signal download()
    signal dismiss()

    SymbolIcon { symbol: "arrow.down.circle.fill"; size: 18; color: QuilletPalette.accent }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: banner.title
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontSubheadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            objectName: "notes"
            Layout.fillWidth: true
            visible: banner.notes !== ""
            text: PlainText.cut(banner.notes, PlainText.line)
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
    }
    QuilletPrimaryButton {
        objectName: "downloadButton"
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
