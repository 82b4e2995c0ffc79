import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// A note that links one piece of a recording split by a connection problem
// to the next or previous piece. Disabled when the page cannot open another.
Button {
    id: banner
    property string message
    property string linkText

    Layout.fillWidth: true
    padding: 12
    hoverEnabled: true
    Accessible.name: message + " " + linkText

    contentItem: RowLayout {
        spacing: 10
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: "link"
            size: QuilletTheme.fontSubheadline
            color: QuilletPalette.warning
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: banner.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textSecondary
            }
            Text {
                text: banner.linkText
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCallout
                font.weight: Font.DemiBold
                color: QuilletPalette.accent
            }
        }
    }
    background: Rectangle {
        radius: 12
        color: Qt.rgba(QuilletPalette.warning.r, QuilletPalette.warning.g, QuilletPalette.warning.b, 0.08)
        border.width: 1
        border.color: Qt.rgba(QuilletPalette.warning.r, QuilletPalette.warning.g, QuilletPalette.warning.b, 0.3)
    }
}
