import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The next meetings of the user's calendar, at most three, under "COMING UP";
// nothing at all, not even the heading, when there are none or they could not
// be loaded. A click on a row emits record() with that meeting (an
// UpcomingMeeting value); the host decides what recording it means.
ColumnLayout {
    id: section
    readonly property alias model: meetingsModel
    /// False while the screen holding the section is kept out of sight
    /// behind another one.
    property bool shown: true
    signal record(var meeting)

    spacing: 8

    // Loaded each time the section comes on screen; an answer arriving after
    // it left is dropped.
    UpcomingMeetingsModel {
        id: meetingsModel
        appState: AppState
        active: section.visible && section.shown
    }
    Component.onDestruction: meetingsModel.cancel()

    Text {
        objectName: "comingUpHeading"
        visible: meetingsModel.meetings.length > 0
        Layout.alignment: Qt.AlignHCenter
        text: "COMING UP"
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCaption
        font.weight: Font.DemiBold
        color: QuilletPalette.textMuted
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Repeater {
        objectName: "meetingRows"
        model: meetingsModel.meetings.slice(0, 3)
        delegate: AbstractButton {
            id: row
            required property var modelData
            // As of when the row is made: rows are made anew with each load.
            readonly property string startLabel: meetingsModel.startLabel(modelData.start)
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 300
            implicitHeight: rowContent.implicitHeight + 16
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: PlainText.cut(modelData.title, 500) + (startLabel !== "" ? ", " + startLabel : "")
            FocusRing { cornerRadius: 8 }
            onClicked: section.record(modelData)
            Keys.onReturnPressed: section.record(modelData)

            background: Rectangle {
                radius: 10
                color: QuilletPalette.surface
                border.width: row.visualFocus ? 2 : 1
                border.color: row.visualFocus ? QuilletPalette.accent : QuilletPalette.border
                opacity: row.down ? 0.85 : 1
            }
            contentItem: Item {}

            RowLayout {
                id: rowContent
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 10
                SymbolIcon {
                    symbol: "calendar"
                    size: QuilletTheme.fontCaption + 1
                    color: QuilletPalette.accent
                }
                Text {
                    objectName: "meetingTitle"
                    Layout.fillWidth: true
                    text: PlainText.cut(row.modelData.title, 500)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: QuilletTheme.fontSubheadline
                    color: QuilletPalette.textPrimary
                }
                Text {
                    objectName: "startLabel"
                    text: row.startLabel
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.Medium
                    color: QuilletPalette.accent
                }
            }
        }
    }
}
