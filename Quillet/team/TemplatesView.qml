import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The note templates as a grid of cards; the chosen one is filled from a
// processed recording in the card below, whose notes can be copied or saved
// as a text file.
ScrollView {
    id: view
    readonly property alias model: templatesModel
    /// True for a short while after "Copy" was pressed.
    property bool copied: false

    TemplatesModel {
        id: templatesModel
        appState: AppState
    }
    Component.onCompleted: templatesModel.startLater()
    // Tab down the page moves it with the focus.
    FocusInView {
        flickable: view.contentItem
    }

    contentWidth: availableWidth
    // Nothing scrolls sideways. The style's horizontal bar would still lie
    // along the foot, unseen, and take the clicks meant for what is under it.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle { color: QuilletPalette.background }

    // Each press schedules its own reset; an earlier one is not cancelled.
    Component {
        id: copiedReset
        Timer {
            interval: 2000
            running: true
            onTriggered: {
                view.copied = false;
                destroy();
            }
        }
    }

    FileChooserDialog {
        id: saveDialog
        objectName: "saveDialog"
        title: qsTr("Save Notes")
        saving: true
        defaultSuffix: "txt"
        filterName: qsTr("Plain text")
        patterns: ["*.txt"]
        onFileChosen: file => templatesModel.saveOutputLater(file)
    }

    Item {
        width: view.availableWidth
        implicitHeight: column.implicitHeight + 40

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 20

            Text {
                objectName: "screenTitle"
                text: qsTr("Templates")
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontTitle
                font.bold: true
                color: QuilletPalette.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Spinner {
                objectName: "loadingRow"
                visible: templatesModel.isLoading && templatesModel.templateCount === 0
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 40
                Layout.bottomMargin: 40
                color: QuilletPalette.textSecondary
            }

            // A failed load with no template listed says so; templates on
            // screen stay without it, and the recordings' failure then shows
            // by their picker.
            SoftCard {
                objectName: "loadErrorCard"
                visible: !templatesModel.isLoading && templatesModel.hasLoadError
                         && templatesModel.templateCount === 0
                Layout.fillWidth: true
                padding: 16
                cornerRadius: 28
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    RowLayout {
                        spacing: 6
                        SymbolIcon {
                            symbol: "exclamationmark.triangle.fill"
                            size: QuilletTheme.fontHeadline
                            color: QuilletPalette.danger
                        }
                        Text {
                            objectName: "loadErrorHeading"
                            // The templates came (none), the recordings did not.
                            text: templatesModel.recordingsError !== "" ? qsTr("Couldn't load your recordings")
                                                                        : qsTr("Couldn't load templates")
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontHeadline
                            font.weight: Font.DemiBold
                            color: QuilletPalette.danger
                        }
                    }
                    Text {
                        objectName: "loadErrorText"
                        Layout.fillWidth: true
                        text: PlainText.cut(templatesModel.loadError, PlainText.line)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: QuilletTheme.fontCallout
                        color: QuilletPalette.textSecondary
                    }
                    // The client is not replaced again.
                    QuilletPrimaryButton {
                        objectName: "loadRetry"
                        text: qsTr("Try again")
                        onClicked: templatesModel.loadLater()
                    }
                }
            }

            // Three cards a row, as many rows as there are templates. Only the
            // rows on view are made: past a screenful the grid scrolls on its
            // own, and Tab still goes through every card in order.
            ListView {
                id: grid
                objectName: "templateGrid"
                readonly property int columns: 3
                readonly property real columnSpacing: 12
                readonly property real cardWidth: (width - (columns - 1) * columnSpacing) / columns
                /// Set while a card hands the focus to another one.
                property bool handing: false

                visible: !(templatesModel.isLoading && templatesModel.templateCount === 0)
                         && !(templatesModel.hasLoadError && templatesModel.templateCount === 0)
                Layout.fillWidth: true
                // As tall as its rows up to the page's height, then scrolling on its own.
                Layout.preferredHeight: Math.min(contentHeight, Math.max(view.availableHeight - 40, 200))
                interactive: contentHeight > height
                // The cards' shadows reach past the grid: cut only when it scrolls.
                clip: interactive
                boundsBehavior: Flickable.StopAtBounds
                // A card is a heavy row: none is made ahead of the scroll.
                cacheBuffer: 0
                spacing: 12
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                model: Math.ceil(templatesModel.templateCount / columns)

                function cardAt(index) {
                    const row = itemAtIndex(Math.floor(index / columns));
                    return row ? row.card(index % columns) : null;
                }
                // Gives the keyboard focus to the card at `index`, brought into view.
                function focusCard(index, reason) {
                    positionViewAtIndex(Math.floor(index / columns), ListView.Contain);
                    forceLayout();
                    const card = cardAt(index);
                    if (!card)
                        return;
                    handing = true;
                    card.forceActiveFocus(reason);
                    handing = false;
                }
                // Gives the focus to the control after (or before) the grid;
                // with none outside it, Tab comes round to the grid's other end.
                function leave(forward) {
                    const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason;
                    let first = null;
                    let next = grid.nextItemInFocusChain(forward);
                    while (next && inside(next) && next !== first) {
                        first = first || next;
                        next = next.nextItemInFocusChain(forward);
                    }
                    if (next && !inside(next))
                        next.forceActiveFocus(reason);
                    else
                        focusCard(forward ? 0 : templatesModel.templateCount - 1, reason);
                }
                function inside(item) {
                    for (let p = item; p; p = p.parent) {
                        if (p === grid)
                            return true;
                    }
                    return false;
                }

                delegate: Row {
                    id: cardRow
                    required property int index
                    // As tall as its tallest card, and each card as tall as the row.
                    readonly property real tallest: {
                        let most = 0;
                        for (let i = 0; i < cards.count; ++i) {
                            const card = cards.itemAt(i);
                            if (card)
                                most = Math.max(most, card.implicitHeight);
                        }
                        return most;
                    }
                    width: ListView.view.width
                    height: tallest
                    spacing: grid.columnSpacing
                    function card(column) {
                        return cards.itemAt(column);
                    }
                    Repeater {
                        id: cards
                        model: Math.min(grid.columns, templatesModel.templateCount - cardRow.index * grid.columns)
                        delegate: TemplateCardView {
                            id: card
                            required property int index
                            readonly property int templateIndex: cardRow.index * grid.columns + index
                            // Read again with each new list (its count's signal).
                            template: {
                                void templatesModel.templateCount;
                                return templatesModel.templateAt(templateIndex);
                            }
                            isSelected: templatesModel.selectedTemplateId === template.id
                            // Three columns of equal width, however many templates there are.
                            width: grid.cardWidth
                            height: cardRow.tallest
                            onTapped: templatesModel.chooseTemplate(template.id)
                            // Tab goes card by card, whether or not the next one is made yet.
                            Keys.onTabPressed: {
                                if (templateIndex + 1 < templatesModel.templateCount)
                                    grid.focusCard(templateIndex + 1, Qt.TabFocusReason);
                                else
                                    grid.leave(true);
                            }
                            Keys.onBacktabPressed: {
                                if (templateIndex > 0)
                                    grid.focusCard(templateIndex - 1, Qt.BacktabFocusReason);
                                else
                                    grid.leave(false);
                            }
                            // Coming from outside the grid, Tab starts at the first
                            // card and Shift+Tab at the last, wherever the grid stands.
                            onActiveFocusChanged: {
                                if (!activeFocus || grid.handing)
                                    return;
                                if (focusReason === Qt.TabFocusReason && templateIndex !== 0)
                                    grid.focusCard(0, Qt.TabFocusReason);
                                else if (focusReason === Qt.BacktabFocusReason
                                         && templateIndex !== templatesModel.templateCount - 1)
                                    grid.focusCard(templatesModel.templateCount - 1, Qt.BacktabFocusReason);
                            }
                        }
                    }
                }
            }

            SoftCard {
                objectName: "generateCard"
                visible: !!templatesModel.selectedTemplate
                Layout.fillWidth: true
                padding: 16
                cornerRadius: 28
                ColumnLayout {
                    width: parent.width
                    spacing: 14

                    Text {
                        text: qsTr("Generate from a recording")
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontHeadline
                        font.weight: Font.DemiBold
                        color: QuilletPalette.textPrimary
                    }
                    Text {
                        objectName: "noRecordings"
                        visible: templatesModel.recordings.length === 0 && templatesModel.recordingsError === ""
                        Layout.fillWidth: true
                        text: qsTr("You need a processed recording first. Record or upload one, then come back.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: QuilletTheme.fontCallout
                        color: QuilletPalette.textMuted
                    }
                    RowLayout {
                        visible: templatesModel.recordings.length > 0
                        spacing: 10
                        Text {
                            text: qsTr("Recording")
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontBody
                            color: QuilletPalette.textSecondary
                        }
                        ComboBox {
                            id: recordingPicker
                            objectName: "recordingPicker"
                            Layout.preferredWidth: 320
                            Accessible.name: qsTr("Recording")
                            textRole: "text"
                            valueRole: "value"
                            model: {
                                const entries = [{ text: qsTr("Choose a recording…"), value: "" }];
                                for (const r of templatesModel.recordings)
                                    entries.push({ text: PlainText.cut(r.title, PlainText.line), value: r.id });
                                return entries;
                            }
                            currentIndex: Math.max(0, indexOfValue(templatesModel.selectedRecordingId))
                            onActivated: templatesModel.selectedRecordingId = currentValue
                            font.pixelSize: QuilletTheme.fontCallout

                            // Drawn from the palette, so the picker follows the dark scheme;
                            // titles are shown as plain text, never as markup.
                            contentItem: Text {
                                leftPadding: 12
                                rightPadding: recordingPicker.indicator.width + 8
                                text: recordingPicker.displayText
                                textFormat: Text.PlainText
                                font: recordingPicker.font
                                color: QuilletPalette.textPrimary
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }
                            indicator: SymbolIcon {
                                x: recordingPicker.width - width - 10
                                y: (recordingPicker.height - height) / 2
                                symbol: "chevron.up.chevron.down"
                                size: 12
                                color: QuilletPalette.textSecondary
                            }
                            background: Rectangle {
                                implicitHeight: 32
                                radius: QuilletTheme.radiusMd
                                color: recordingPicker.down ? QuilletPalette.surfaceMuted : QuilletPalette.surfaceRaised
                                border.color: recordingPicker.visualFocus ? QuilletPalette.accent : QuilletPalette.border
                            }
                            delegate: ItemDelegate {
                                id: entry
                                required property var modelData
                                required property int index
                                objectName: "recordingEntry"
                                width: recordingPicker.width
                                highlighted: recordingPicker.highlightedIndex === index
                                contentItem: Text {
                                    text: entry.modelData.text
                                    textFormat: Text.PlainText
                                    font: recordingPicker.font
                                    color: QuilletPalette.textPrimary
                                    elide: Text.ElideRight
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    color: entry.highlighted ? QuilletPalette.accentSoft : "transparent"
                                }
                            }
                            popup.background: Rectangle {
                                radius: QuilletTheme.radiusSm
                                color: QuilletPalette.surface
                                border.color: QuilletPalette.border
                            }
                        }
                    }
                    ColumnLayout {
                        objectName: "recordingsError"
                        visible: templatesModel.recordingsError !== ""
                        Layout.fillWidth: true
                        spacing: 6
                        RowLayout {
                            spacing: 6
                            SymbolIcon {
                                symbol: "exclamationmark.triangle"
                                size: QuilletTheme.fontCallout
                                color: QuilletPalette.danger
                            }
                            Text {
                                text: qsTr("Couldn't load your recordings")
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontCallout
                                font.weight: Font.DemiBold
                                color: QuilletPalette.danger
                            }
                        }
                        LoadFailure {
                            Layout.fillWidth: true
                            inline: true
                            message: templatesModel.recordingsError
                            offersRetry: false
                        }
                    }
                    QuilletPrimaryButton {
                        id: generateButton
                        objectName: "generateButton"
                        visible: templatesModel.recordings.length > 0
                        enabled: templatesModel.selectedRecordingId !== "" && !templatesModel.isGenerating
                        text: templatesModel.isGenerating
                              ? qsTr("Generating…")
                              : templatesModel.selectedTemplate
                                ? qsTr("Generate %1").arg(templatesModel.selectedTemplate.label)
                                : qsTr("Generate")
                        leftPadding: templatesModel.isGenerating ? 38 : 18
                        onClicked: templatesModel.generateLater()
                        // The label names the service's template: plain text, never markup.
                        contentItem: Text {
                            text: generateButton.text
                            textFormat: Text.PlainText
                            font: generateButton.font
                            color: QuilletPalette.onAccent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        Spinner {
                            visible: templatesModel.isGenerating
                            anchors.left: parent.left
                            anchors.leftMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            color: QuilletPalette.onAccent
                        }
                    }
                    RowLayout {
                        objectName: "generateError"
                        visible: templatesModel.hasErrorMessage
                        Layout.fillWidth: true
                        spacing: 6
                        SymbolIcon {
                            Layout.alignment: Qt.AlignTop
                            symbol: "exclamationmark.triangle"
                            size: QuilletTheme.fontCallout
                            color: QuilletPalette.danger
                        }
                        Text {
                            objectName: "generateErrorText"
                            Layout.fillWidth: true
                            text: templatesModel.errorMessage
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: QuilletTheme.fontCallout
                            color: QuilletPalette.danger
                        }
                    }

                    ColumnLayout {
                        objectName: "notes"
                        visible: templatesModel.hasOutput
                        Layout.fillWidth: true
                        spacing: 14
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: QuilletPalette.border
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Text {
                                text: "OUTPUT"
                                textFormat: Text.PlainText
                                font.pixelSize: QuilletTheme.fontCaption2
                                font.weight: Font.DemiBold
                                color: QuilletPalette.textMuted
                            }
                            Item { Layout.fillWidth: true }
                            PlainTextButton {
                                objectName: "copyButton"
                                text: view.copied ? qsTr("Copied!") : qsTr("Copy")
                                onClicked: {
                                    templatesModel.copyOutput();
                                    view.copied = true;
                                    copiedReset.createObject(view);
                                }
                            }
                            PlainTextButton {
                                objectName: "downloadButton"
                                text: qsTr("Download")
                                onClicked: {
                                    saveDialog.ask(templatesModel.saveFolder(), templatesModel.proposedFileName);
                                }
                            }
                        }
                        Repeater {
                            objectName: "noteBlocks"
                            model: templatesModel.outputBlocks
                            delegate: ColumnLayout {
                                id: block
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 6
                                Text {
                                    objectName: "blockHeading"
                                    text: PlainText.cut(block.modelData.heading, PlainText.line)
                                    textFormat: Text.PlainText
                                    font.pixelSize: QuilletTheme.fontCaption
                                    font.weight: Font.DemiBold
                                    color: QuilletPalette.textSecondary
                                }
                                Repeater {
                                    model: block.modelData.isList ? block.modelData.items : []
                                    delegate: RowLayout {
                                        required property string modelData
                                        Layout.fillWidth: true
                                        spacing: 8
                                        Text {
                                            Layout.alignment: Qt.AlignTop
                                            text: "·"
                                            font.pixelSize: QuilletTheme.fontCallout
                                            color: QuilletPalette.accent
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: PlainText.cut(modelData, PlainText.passage)
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.pixelSize: QuilletTheme.fontCallout
                                            color: QuilletPalette.textPrimary
                                        }
                                    }
                                }
                                Text {
                                    visible: !block.modelData.isList
                                    Layout.fillWidth: true
                                    text: PlainText.cut(block.modelData.text, PlainText.passage)
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: QuilletTheme.fontCallout
                                    color: QuilletPalette.textPrimary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
