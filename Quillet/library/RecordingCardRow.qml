import QtQuick
import QtQuick.Layouts
import Quillet

// One recording in the library list: use-case tile, title, details line and
// status pill; accent fill and outline when selected.
Rectangle {
    id: card
    property string title
    property string useCaseLabel
    property string useCaseIcon
    property string dateText
    property string durationText
    property string status
    property string accessibleLabel
    property bool isSelected: false

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: isSelected ? QuilletPalette.accentSoft : QuilletPalette.surface
    border.color: isSelected ? QuilletPalette.accent : QuilletPalette.border
    border.width: isSelected ? 1.5 : 1

    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Accessible.selected: isSelected

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 38
            implicitHeight: 38
            radius: 8
            color: QuilletPalette.surfaceMuted
            SymbolIcon {
                anchors.centerIn: parent
                symbol: card.useCaseIcon
                size: QuilletTheme.fontTitle3
                color: QuilletPalette.accent
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 4
            // The pill stands beside the title only, so the details line
            // below has the card's whole width.
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "title"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: PlainText.cut(card.title, 500)
                    textFormat: Text.PlainText
                    // A right-to-left title starts where the line under it does.
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: QuilletTheme.fontSubheadline
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                StatusPill {
                    Layout.alignment: Qt.AlignTop
                    status: card.status
                }
            }
            RowLayout {
                objectName: "details"
                // The whole line, as read aloud and compared in tests.
                readonly property string text: [card.useCaseLabel, card.dateText]
                    .concat(card.durationText !== "" ? [card.durationText] : []).join("  ·  ")
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 5
                // Use case · date [· duration] on one line that never wraps:
                // the use case gives way first, then a long date; the duration
                // is always whole.
                DetailText {
                    objectName: "useCaseText"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 24
                    Layout.maximumWidth: wholeWidth
                    text: card.useCaseLabel
                }
                DetailText { text: "·" }
                DetailText {
                    objectName: "dateText"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.min(wholeWidth, 72)
                    Layout.maximumWidth: wholeWidth
                    text: card.dateText
                }
                DetailText { text: "·"; visible: card.durationText !== "" }
                DetailText {
                    objectName: "durationText"
                    visible: card.durationText !== ""
                    text: card.durationText
                    elide: Text.ElideNone
                }
            }
        }
    }

    component DetailText: Text {
        // Layouts place items on whole pixels: a width rounded down from a
        // fractional text width would elide a text that fits.
        readonly property real wholeWidth: Math.ceil(implicitWidth)
        Layout.preferredWidth: wholeWidth
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.textMuted
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
