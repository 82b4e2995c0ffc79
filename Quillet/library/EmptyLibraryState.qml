import QtQuick
import QtQuick.Layouts
import Quillet

// What the list column shows with no recordings: "No matches" for a search or
// filter, otherwise the hint to make a first recording.
Item {
    id: empty
    property bool hasFilter: false

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 260)
        spacing: 12

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: empty.hasFilter ? "magnifyingglass" : "waveform.badge.mic"
            size: 44
            color: QuilletPalette.textMuted
        }
        Text {
            objectName: "heading"
            Layout.alignment: Qt.AlignHCenter
            text: empty.hasFilter ? qsTr("No matches") : qsTr("No recordings yet")
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontHeadline
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            objectName: "body"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.hasFilter ? qsTr("Try a different search or filter.")
                                  : qsTr("Click New Recording in the sidebar to capture your first recording.")
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textSecondary
        }
    }
}
