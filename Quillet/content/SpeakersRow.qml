import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The transcript's speakers as chips; a click opens the rename dialog.
RowLayout {
    id: row
    required property TranscriptSectionModel section
    /// Speaker values, in order.
    property var speakers: []

    spacing: 8
    clip: true

    Text {
        text: "Speakers"
        font.pixelSize: QuilletTheme.fontCaption
        font.weight: Font.DemiBold
        color: QuilletPalette.textMuted
    }
    Repeater {
        model: row.speakers
        delegate: AbstractButton {
            id: chip
            required property var modelData
            readonly property string name: {
                row.section.nameOverrides;
                const n = row.section.displayNameFor(modelData.label);
                return n === undefined ? "" : n;
            }
            objectName: "speakerChip"
            Accessible.role: Accessible.Button
            Accessible.name: "Rename " + name
            onClicked: row.section.beginRename(modelData.id)
            leftPadding: 9
            rightPadding: 9
            topPadding: 4
            bottomPadding: 4
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            contentItem: RowLayout {
                spacing: 4
                Text {
                    text: PlainText.cut(chip.name, 500)
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: QuilletPalette[row.section.speakerColorRole(chip.modelData.label)]
                }
                SymbolIcon { symbol: "pencil"; size: 10; color: QuilletPalette.textMuted }
            }
            background: Rectangle {
                radius: height / 2
                color: "transparent"
                border.color: QuilletPalette.border
                border.width: 1
            }
        }
    }
    Item { Layout.fillWidth: true }
}
