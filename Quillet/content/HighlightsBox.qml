import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The highlights of a transcript in start-time order; a click seeks there.
Rectangle {
    id: box
    /// TranscriptHighlight values, in display order: a list model (rows in
    /// `modelData`) that changes rows in place, or an array.
    property var highlights: []
    signal seek(real seconds)

    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: QuilletPalette.surfaceMuted

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        Text {
            text: "Highlights"
            font.pixelSize: QuilletTheme.fontCaption
            font.weight: Font.DemiBold
            color: QuilletPalette.textMuted
        }
        Repeater {
            model: box.highlights
            delegate: AbstractButton {
                id: entry
                required property var modelData
                objectName: "highlightRow"
                Layout.fillWidth: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.text
                onClicked: box.seek(modelData.startTime)
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                contentItem: RowLayout {
                    spacing: 6
                    SymbolIcon { symbol: "bookmark.fill"; size: 11; color: QuilletPalette.warning }
                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: QuilletTheme.fontCaption
                        color: QuilletPalette.textPrimary
                    }
                    Text {
                        text: Format.duration(entry.modelData.startTime)
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontCaption
                        color: QuilletPalette.textMuted
                    }
                }
            }
        }
    }
}
