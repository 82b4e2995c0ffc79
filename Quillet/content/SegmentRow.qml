import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One transcript segment, a row of the segments model: speaker pill, start
// time, and its text or, in edit mode, an editor. A highlighted row is
// tinted; the context menu adds or removes its highlight.
Rectangle {
    id: row
    required property string segmentId
    required property real startTime
    required property string shownText
    required property string speakerName
    required property string speakerColorRole
    required property bool highlighted
    required property TranscriptSectionModel section
    signal seek(real seconds)

    readonly property color speakerColor: QuilletPalette[speakerColorRole]
    readonly property real inset: highlighted ? 6 : 0

    objectName: "segmentRow"
    implicitHeight: content.implicitHeight + 4 + 2 * inset
    radius: 6
    clip: true
    color: highlighted ? Qt.rgba(QuilletPalette.warning.r, QuilletPalette.warning.g, QuilletPalette.warning.b, 0.12)
                       : "transparent"

    ColumnLayout {
        id: content
        x: row.inset
        y: 2 + row.inset
        width: row.width - 2 * row.inset
        spacing: 4

        RowLayout {
            spacing: 8
            Rectangle {
                objectName: "speakerPill"
                visible: row.speakerName !== ""
                implicitWidth: pillText.implicitWidth + 14
                implicitHeight: pillText.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(row.speakerColor.r, row.speakerColor.g, row.speakerColor.b, 0.12)
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: PlainText.cut(row.speakerName, 500)
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.Bold
                    color: row.speakerColor
                }
            }
            AbstractButton {
                id: timeButton
                objectName: "startTime"
                text: Format.duration(row.startTime)
                Accessible.role: Accessible.Button
                Accessible.name: "Jump to " + text
                ToolTip.visible: hovered
                ToolTip.text: "Jump to this point"
                ToolTip.delay: 600
                hoverEnabled: true
                onClicked: row.seek(row.startTime)
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                contentItem: Text {
                    text: timeButton.text
                    font.pixelSize: QuilletTheme.fontCaption
                    color: QuilletPalette.accent
                }
            }
        }

        Text {
            objectName: "segmentText"
            visible: !row.section.editMode
            Layout.fillWidth: true
            text: row.shownText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textPrimary
        }

        // Editors and menus are made only when used: a long transcript keeps
        // its rows light.
        Loader {
            active: row.section.editMode
            visible: active
            Layout.fillWidth: true
            sourceComponent: TextArea {
                objectName: "segmentEditor"
                width: parent ? parent.width : 0
                implicitHeight: Math.max(40, contentHeight + topPadding + bottomPadding)
                text: row.shownText
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pixelSize: QuilletTheme.fontBody
                color: QuilletPalette.textPrimary
                background: Rectangle {
                    radius: 6
                    color: QuilletPalette.surfaceMuted
                    border.color: QuilletPalette.border
                }
                onTextChanged: if (text !== row.shownText) row.section.setEditedText(row.segmentId, text)
                Accessible.name: "Segment text"
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            menuLoader.active = true;
            menuLoader.item.popup();
        }
    }
    Loader {
        id: menuLoader
        active: false
        sourceComponent: QuilletMenu {
            QuilletMenuItem {
                objectName: "highlightAction"
                text: row.highlighted ? "Remove Highlight" : "Add Highlight"
                onTriggered: row.highlighted ? row.section.removeHighlightLater(row.segmentId)
                                             : row.section.addHighlightLater(row.segmentId)
            }
        }
    }
}
