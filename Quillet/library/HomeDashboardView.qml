import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The detail pane with nothing selected: greeting, the start card, the import
// link and up to five recent recordings.
ScrollView {
    id: dashboard
    property string greeting
    property var recentRecordings: []
    signal startRecording()
    signal importRequested()
    /// The import link's words.
    readonly property string importText: qsTr("Import audio or video")
    signal recordingSelected(string recordingId)

    contentWidth: availableWidth
    // Nothing scrolls sideways. The style's horizontal bar would still lie
    // along the foot, unseen, and take the clicks meant for what is under it.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    background: Rectangle { color: QuilletPalette.background }

    Item {
        width: dashboard.availableWidth
        implicitHeight: column.implicitHeight + 56

        ColumnLayout {
            id: column
            width: Math.min(640 - 56, parent.width - 56)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 28
            spacing: 22

            ColumnLayout {
                spacing: 4
                Text {
                    objectName: "greeting"
                    text: PlainText.cut(dashboard.greeting, PlainText.line)
                    textFormat: Text.PlainText
                    font.pixelSize: 26
                    font.bold: true
                    color: QuilletPalette.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: qsTr("Ready to capture your next conversation?")
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontCallout
                    color: QuilletPalette.textSecondary
                }
            }

            Item {
                Layout.fillWidth: true
                implicitHeight: startCard.implicitHeight + 26

                AbstractButton {
                    id: startCard
                    objectName: "startCard"
                    width: parent.width
                    implicitHeight: startRow.implicitHeight + 44
                    Accessible.name: qsTr("Start a New Recording")
                    FocusRing { cornerRadius: 16 }
                    onClicked: dashboard.startRecording()
                    background: Item {
                        ShadowBox {
                            anchors.fill: parent
                            cornerRadius: 16
                            shadowColor: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.3)
                            blur: 16
                            offsetY: 6
                        }
                        GradientTile {
                            anchors.fill: parent
                            cornerRadius: 16
                            startColor: QuilletPalette.accent
                            endColor: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.75)
                        }
                    }
                    contentItem: Item {}
                    RowLayout {
                        id: startRow
                        anchors.fill: parent
                        anchors.margins: 22
                        spacing: 18
                        Rectangle {
                            implicitWidth: 52
                            implicitHeight: 52
                            radius: 26
                            color: Qt.rgba(1, 1, 1, 0.18)
                            SymbolIcon {
                                anchors.centerIn: parent
                                symbol: "mic.fill"
                                size: 22
                                color: QuilletPalette.onAccent
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            Text {
                                text: qsTr("Start a New Recording")
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontTitle3
                                font.bold: true
                                color: QuilletPalette.onAccent
                            }
                            Text {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: qsTr("Live transcript, AI summary, and searchable memory — automatically.")
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontCallout
                                color: QuilletPalette.onAccent
                                opacity: 0.85
                            }
                        }
                        SymbolIcon {
                            symbol: "chevron.right"
                            size: QuilletTheme.fontHeadline
                            color: QuilletPalette.onAccent
                            opacity: 0.7
                        }
                    }
                }

                AbstractButton {
                    objectName: "importLink"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    implicitWidth: importRow.implicitWidth
                    implicitHeight: importRow.implicitHeight
                    Accessible.name: dashboard.importText
                    FocusRing { cornerRadius: 4 }
                    onClicked: dashboard.importRequested()
                    contentItem: Item {}
                    RowLayout {
                        id: importRow
                        spacing: 4
                        SymbolIcon {
                            symbol: "square.and.arrow.down"
                            size: QuilletTheme.fontCaption
                            color: QuilletPalette.textMuted
                        }
                        Text {
                            text: dashboard.importText
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontCaption
                            font.weight: Font.Medium
                            color: QuilletPalette.textMuted
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "recent"
                visible: dashboard.recentRecordings.length > 0
                Layout.fillWidth: true
                spacing: 10
                SectionLabel {
                    title: qsTr("Recent recordings")
                    systemImage: "clock"
                }
                Repeater {
                    model: dashboard.recentRecordings
                    AbstractButton {
                        id: recentRow
                        readonly property var meta: Vocabularies.useCase(modelData.useCaseType)
                        Layout.fillWidth: true
                        implicitHeight: recentContent.implicitHeight + 24
                        Accessible.name: modelData.title
                        FocusRing { cornerRadius: 12 }
                        onClicked: dashboard.recordingSelected(modelData.id)
                        background: Rectangle {
                            radius: 12
                            color: QuilletPalette.surface
                            border.color: QuilletPalette.border
                            border.width: 1
                        }
                        contentItem: Item {}
                        RowLayout {
                            id: recentContent
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            Rectangle {
                                implicitWidth: 34
                                implicitHeight: 34
                                radius: 8
                                color: QuilletPalette.surfaceMuted
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    symbol: recentRow.meta.icon
                                    size: QuilletTheme.fontBody
                                    color: QuilletPalette.accent
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    text: PlainText.cut(modelData.title, 500)
                                    textFormat: Text.PlainText
                                    font.pixelSize: QuilletTheme.fontCallout
                                    font.weight: Font.Medium
                                    color: QuilletPalette.textPrimary
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Text {
                                    // Written again on each tick of the app's clock, as the list's are.
                                    text: Format.tick >= 0 ? Format.relativeDate(modelData.createdAt) : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: QuilletTheme.fontCaption
                                    color: QuilletPalette.textMuted
                                }
                            }
                            SymbolIcon {
                                symbol: "chevron.right"
                                size: QuilletTheme.fontCaption
                                color: QuilletPalette.textMuted
                            }
                        }
                    }
                }
            }
        }
    }
}
