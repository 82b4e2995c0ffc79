import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// How far the service has got with a recording: a header, a progress bar and
// four steps, each done, in progress or not started. Shows `status` only.
SoftCard {
    id: card
    /// Wire string of the recording's status ("queued").
    property string status: "uploaded"
    readonly property alias model: steps

    padding: 16
    cornerRadius: 28

    ProcessingStepsModel {
        id: steps
        status: card.status
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 14

        RowLayout {
            spacing: 8
            Spinner { size: 14; color: QuilletPalette.textSecondary }
            Text {
                text: "Processing your recording…"
                font.pixelSize: QuilletTheme.fontHeadline
                font.weight: Font.DemiBold
                color: QuilletPalette.textPrimary
            }
        }

        ProgressBar {
            objectName: "progress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: steps.progress
            background: Rectangle { implicitHeight: 4; radius: 2; color: QuilletPalette.surfaceMuted }
            contentItem: Item {
                Rectangle {
                    width: parent.width * steps.progress
                    height: parent.height
                    radius: 2
                    color: QuilletPalette.accent
                }
            }
        }

        // A positioner, not a layout, holds the rows: the card first lays out
        // as the status changes (a retry hides the failure and shows this in
        // one pass), and Qt 6.4's layouts read delegates that the same pass
        // has just replaced.
        Column {
            id: rows
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: steps.rows
                delegate: RowLayout {
                    required property var modelData
                    width: rows.width
                    spacing: 10
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.accessibleName

                    Rectangle {
                        width: 26
                        height: 26
                        radius: 13
                        color: modelData.state === "done"
                               ? Qt.rgba(QuilletPalette.success.r, QuilletPalette.success.g, QuilletPalette.success.b, 0.15)
                               : modelData.state === "inProgress" ? QuilletPalette.accentSoft : QuilletPalette.surfaceMuted
                        SymbolIcon {
                            anchors.centerIn: parent
                            visible: modelData.state !== "inProgress"
                            symbol: modelData.state === "done" ? "checkmark" : modelData.symbol
                            size: 12
                            color: modelData.state === "done" ? QuilletPalette.success : QuilletPalette.textMuted
                        }
                        Spinner {
                            anchors.centerIn: parent
                            visible: modelData.state === "inProgress"
                            size: 10
                            color: QuilletPalette.accent
                            Accessible.ignored: true
                        }
                    }
                    Text {
                        text: modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontCallout
                        color: modelData.state === "inProgress" ? QuilletPalette.textPrimary
                             : modelData.state === "done" ? QuilletPalette.textSecondary : QuilletPalette.textMuted
                        Accessible.ignored: true
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
