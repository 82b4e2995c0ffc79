import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The main window's left column: brand, "New Recording", the sections and
// the account footer.
Rectangle {
    id: sidebar
    required property MainWindowModel model
    color: QuilletPalette.background

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 0

        RowLayout {
            Layout.topMargin: 6
            spacing: 9
            Item {
                implicitWidth: 30
                implicitHeight: 30
                GradientTile {
                    anchors.fill: parent
                    cornerRadius: 9
                    startColor: QuilletPalette.accent
                    endColor: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.6)
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "waveform"
                    size: 14
                    color: "white"
                }
            }
            Text {
                text: "Quillet"
                font.pixelSize: QuilletTheme.fontTitle3
                font.weight: Font.Bold
                color: QuilletPalette.textPrimary
            }
        }

        AbstractButton {
            id: newRecording
            objectName: "newRecording"
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.bottomMargin: 10
            topPadding: 9
            bottomPadding: 9
            text: "New Recording"
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: sidebar.model.startNewRecording()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            HoverHandler { cursorShape: Qt.PointingHandCursor }

            background: Item {
                ShadowBox {
                    anchors.fill: parent
                    cornerRadius: 10
                    shadowColor: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.35)
                    blur: 8
                    offsetY: 3
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    gradient: Gradient {
                        GradientStop { position: 0; color: QuilletPalette.accent }
                        GradientStop {
                            position: 1
                            color: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.85)
                        }
                    }
                    opacity: newRecording.down ? 0.9 : 1
                }
            }
            contentItem: Item {
                implicitHeight: newRecordingRow.implicitHeight
                RowLayout {
                    id: newRecordingRow
                    anchors.centerIn: parent
                    spacing: 8
                    SymbolIcon { symbol: "mic.fill"; size: 14; color: "white" }
                    Text {
                        text: newRecording.text
                        font.pixelSize: QuilletTheme.fontCallout
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                }
            }
            FocusRing { cornerRadius: 10 }
        }

        ListView {
            id: sections
            objectName: "sections"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 2
            clip: true
            model: sidebar.model.visibleSections
            // Tab lands on the list at the open section; the arrows move the
            // current row and Return or Space opens it.
            activeFocusOnTab: true
            keyNavigationWraps: false
            Accessible.role: Accessible.List
            Accessible.name: "Sections"
            // The section of the row the keys are on. A section that appears
            // or goes (Team, as the user's teams arrive) gives the list its
            // rows anew, and the keys stay on that section's row.
            property string keyedSection: ""
            onActiveFocusChanged: if (activeFocus) keyTo(indexOf(sidebar.model.section))
            onModelChanged: if (keyedSection !== "") keyTo(indexOf(keyedSection))
            Keys.onUpPressed: keyTo(Math.max(currentIndex - 1, 0))
            Keys.onDownPressed: keyTo(Math.min(currentIndex + 1, count - 1))
            Keys.onReturnPressed: openCurrent()
            Keys.onEnterPressed: openCurrent()
            Keys.onSpacePressed: openCurrent()

            function indexOf(id) {
                const list = sidebar.model.visibleSections;
                for (let i = 0; i < list.length; ++i) {
                    if (list[i].id === id)
                        return i;
                }
                return 0;
            }
            function keyTo(index) {
                currentIndex = index;
                const row = sidebar.model.visibleSections[index];
                keyedSection = row ? row.id : "";
            }
            function openCurrent() {
                if (currentItem)
                    sidebar.model.select(currentItem.modelData.id);
            }
            delegate: Rectangle {
                id: row
                required property var modelData
                readonly property bool selected: sidebar.model.section === modelData.id
                width: ListView.view.width
                height: 32
                radius: QuilletTheme.radiusSm
                color: selected ? QuilletPalette.accentSoft
                     : rowArea.containsMouse ? QuilletPalette.surfaceMuted : "transparent"
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.title
                Accessible.selected: selected

                FocusRing {
                    gap: 0
                    cornerRadius: QuilletTheme.radiusSm
                    shown: row.ListView.isCurrentItem && sections.activeFocus
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 10
                    SymbolIcon {
                        symbol: row.modelData.symbol
                        size: 16
                        color: row.selected ? QuilletPalette.accent : QuilletPalette.textSecondary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: QuilletTheme.fontBody
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                        color: QuilletPalette.textPrimary
                    }
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: mouse => {
                        // Ctrl-click on the selected row clears the selection.
                        if (row.selected && (mouse.modifiers & Qt.ControlModifier))
                            sidebar.model.deselect();
                        else
                            sidebar.model.select(row.modelData.id);
                    }
                }
            }
        }

        AbstractButton {
            id: footer
            objectName: "accountFooter"
            Layout.fillWidth: true
            padding: 10
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: "Account settings"
            Accessible.description: "Opens Settings"
            onClicked: sidebar.model.openAccountSettings()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            HoverHandler { cursorShape: Qt.PointingHandCursor }

            background: Rectangle {
                radius: QuilletTheme.radiusMd
                color: QuilletPalette.surfaceMuted
            }
            contentItem: RowLayout {
                id: footerRow
                spacing: 8
                Rectangle {
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 14
                    color: QuilletPalette.accentSoft
                    Text {
                        anchors.centerIn: parent
                        text: sidebar.model.accountInitial
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontCaption
                        font.weight: Font.Bold
                        color: QuilletPalette.accentHover
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: PlainText.cut(sidebar.model.accountName, 500)
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                }
            }
            FocusRing { cornerRadius: QuilletTheme.radiusMd }
        }
    }
}
