import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The top of a recording's page: use-case symbol, title with its rename
// button, the facts line and the status pill; below, the Delete button.
ColumnLayout {
    id: header
    required property RecordingDetailPage page
    readonly property RecordingDetailModel model: page.model
    readonly property var recording: model ? model.recording : null

    signal renameRequested()
    signal deleteRequested()

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        Item {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 44
            implicitHeight: 44
            SymbolIcon {
                anchors.centerIn: parent
                symbol: header.page.useCaseIcon
                size: 26
                color: QuilletPalette.accent
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 4
            // The pencil follows the title; a long title wraps before it.
            Item {
                id: titleLine
                Layout.fillWidth: true
                implicitHeight: Math.max(titleText.height, renameButton.height)
                Text {
                    id: titleText
                    objectName: "recordingTitle"
                    // Its one-line width, measured apart: a wrapping text's own
                    // implicit width moves as its width is set, a loop.
                    width: Math.max(0, Math.min(Math.ceil(titleMetrics.advanceWidth),
                                                titleLine.width - renameButton.width - 6))
                    text: header.recording ? PlainText.cut(header.recording.title, 500) : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: QuilletTheme.fontTitle2
                    font.bold: true
                    color: QuilletPalette.textPrimary
                }
                TextMetrics {
                    id: titleMetrics
                    font: titleText.font
                    text: titleText.text
                }
                ToolButton {
                    id: renameButton
                    objectName: "renameButton"
                    x: titleText.width + 6
                    // Centred on the title's first line.
                    y: Math.max(0, (titleText.font.pixelSize * 1.3 - height) / 2)
                    Accessible.name: qsTr("Rename recording")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Rename recording")
                    hoverEnabled: true
                    background: null
                    contentItem: SymbolIcon { symbol: "pencil"; size: 13; color: QuilletPalette.textSecondary }
                    onClicked: header.renameRequested()
                }
            }
            Flow {
                objectName: "facts"
                Layout.fillWidth: true
                spacing: 10
                Fact { symbol: "tag"; text: header.page.useCaseLabel }
                Fact { symbol: "calendar"; text: header.page.createdText }
                Fact {
                    objectName: "durationFact"
                    visible: header.page.durationText !== ""
                    symbol: "clock"
                    text: header.page.durationText
                }
            }
            // Why the last rename did not take, under the title it left as it was.
            Text {
                objectName: "renameError"
                Layout.fillWidth: true
                visible: text !== ""
                text: header.model ? PlainText.cut(header.model.renameError, PlainText.passage) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: QuilletTheme.fontCaption
                color: QuilletPalette.danger
            }
        }
        StatusPill {
            objectName: "statusPill"
            Layout.alignment: Qt.AlignTop
            status: header.model ? header.model.status : ""
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Text {
            objectName: "deleteError"
            visible: header.page.deleteError !== ""
            text: header.page.deleteError
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.danger
        }
        QuilletSecondaryButton {
            id: deleteButton
            objectName: "deleteButton"
            enabled: !header.page.isDeleting
            text: header.page.isDeleting ? qsTr("Deleting…") : qsTr("Delete")
            Accessible.name: text
            contentItem: RowLayout {
                spacing: 6
                Spinner { visible: header.page.isDeleting; size: 12; color: QuilletPalette.textSecondary }
                SymbolIcon { visible: !header.page.isDeleting; symbol: "trash"; size: 14; color: QuilletPalette.danger }
                Text {
                    text: deleteButton.text
                    textFormat: Text.PlainText
                    font: deleteButton.font
                    color: QuilletPalette.danger
                }
            }
            onClicked: header.deleteRequested()
        }
    }

    component Fact: Row {
        property string symbol
        property string text
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: parent.symbol
            size: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
    }
}
