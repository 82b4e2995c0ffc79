import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The Ask section: saved conversations on the left, the open one on the right
// with suggested questions while it is empty, its exchanges newest first and
// the question field at the bottom.
Item {
    id: view
    /// The main window (MainWindowModel); a cited recording opens through it.
    property var mainWindow: null
    readonly property alias model: askModel
    readonly property var suggestions: [
        "What did I commit to this week?",
        "When is my next doctor follow-up?",
        "Summarize what the contractor quoted."
    ]

    function openRecording(recordingId) {
        if (view.mainWindow)
            view.mainWindow.openRecording(recordingId);
    }

    AskMemoryModel {
        id: askModel
        appState: AppState
    }
    // The screen's start runs each time it comes on screen (its window
    // shown again after a close, say).
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    property bool wasOnScreen: false
    function followScreen() {
        if (onScreen === wasOnScreen)
            return;
        wasOnScreen = onScreen;
        if (onScreen)
            askModel.startLater();
    }
    onOnScreenChanged: followScreen()
    Component.onCompleted: followScreen()

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: QuilletPalette.border
        }

        Rectangle {
            SplitView.minimumWidth: 220
            SplitView.preferredWidth: 240
            SplitView.maximumWidth: 280
            color: QuilletPalette.surface

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                QuilletSecondaryButton {
                    objectName: "newChatButton"
                    fullWidth: true
                    Layout.margins: 12
                    text: "New chat"
                    contentItem: RowLayout {
                        spacing: 8
                        SymbolIcon {
                            symbol: "square.and.pencil"
                            size: 15
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "New chat"
                            font.pixelSize: QuilletTheme.fontBody
                            font.weight: Font.Medium
                            color: QuilletPalette.textPrimary
                        }
                    }
                    onClicked: askModel.startNewThread()
                }

                Text {
                    objectName: "noConversations"
                    visible: askModel.threadRows.count === 0
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    text: "No conversations yet."
                    font.pixelSize: QuilletTheme.fontCaption
                    color: QuilletPalette.textMuted
                }
                Item {
                    visible: askModel.threadRows.count === 0
                    Layout.fillHeight: true
                }

                ListView {
                    id: threadList
                    objectName: "threadList"
                    visible: askModel.threadRows.count > 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    // The rows come after the list: the keyboard starts on the first.
                    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                    Keys.onReturnPressed: if (currentItem) currentItem.activate()
                    Keys.onSpacePressed: if (currentItem) currentItem.activate()
                    Keys.onMenuPressed: if (currentItem) currentItem.showMenu()
                    Keys.onPressed: event => event.accepted = threadKeys.press(event.key)
                    ListEdgeKeys {
                        id: threadKeys
                        view: threadList
                        choosesRows: true
                    }
                    // Rows change in place: the scroll and the keyboard's place stay.
                    model: askModel.threadRows
                    spacing: 2
                    leftMargin: 8
                    rightMargin: 8
                    ScrollBar.vertical: ScrollBar {}

                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        readonly property bool selected: modelData.id === askModel.selectedThreadId
                        width: ListView.view.width - 16
                        implicitHeight: rowColumn.implicitHeight + 16
                        radius: QuilletTheme.radiusSm
                        color: selected ? QuilletPalette.accentSoft
                                        : rowArea.containsMouse ? QuilletPalette.surfaceMuted : "transparent"
                        FocusRing {
                            gap: 0
                            cornerRadius: QuilletTheme.radiusSm
                            shown: row.ListView.isCurrentItem && row.ListView.view.activeFocus
                        }
                        function showMenu() {
                            rowMenu.threadId = row.modelData.id;
                            rowMenu.popup(row, 0, row.height);
                        }
                        function activate() {
                            if (!selected)
                                askModel.openThreadLater(row.modelData.id);
                        }
                        Accessible.role: Accessible.ListItem
                        Accessible.name: PlainText.cut(askModel.threadTitle(modelData), 500)
                        Accessible.selected: selected

                        ColumnLayout {
                            id: rowColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 4
                            Text {
                                Layout.fillWidth: true
                                text: PlainText.cut(askModel.threadTitle(row.modelData), PlainText.line)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: QuilletTheme.fontSubheadline
                                font.weight: Font.DemiBold
                                color: QuilletPalette.textPrimary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: Format.relativeDateTime(row.modelData.updatedAt)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: QuilletTheme.fontCaption
                                color: QuilletPalette.textMuted
                            }
                        }
                        MouseArea {
                            id: rowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: mouse => {
                                if (mouse.button === Qt.RightButton) {
                                    rowMenu.threadId = row.modelData.id;
                                    rowMenu.popup();
                                } else
                                    row.activate();
                            }
                        }
                    }

                    // One menu for every row, told which row it is for as it
                    // opens: a menu made with each row made a long list slow to show.
                    QuilletMenu {
                        id: rowMenu
                        objectName: "threadMenu"
                        property string threadId
                        QuilletMenuItem {
                            text: "Delete"
                            symbol: "trash"
                            destructive: true
                            onTriggered: askModel.deleteThreadLater(rowMenu.threadId)
                        }
                    }
                }
            }
        }

        Rectangle {
            SplitView.minimumWidth: 420
            SplitView.fillWidth: true
            color: QuilletPalette.background

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                // The conversation scrolls as one list: the title, the error
                // and the suggestions as its header, one row per exchange.
                ListView {
                    id: scroller
                    objectName: "exchangeList"
                    readonly property real columnWidth: Math.max(0, Math.min(760, width - 44))
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 16
                    topMargin: 22
                    bottomMargin: 22
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    // A Tab stop of its own while it has exchanges to read: the
                    // keys of a long read move it.
                    activeFocusOnTab: count > 0
                    Keys.onPressed: event => event.accepted = exchangeKeys.press(event.key)
                    ListEdgeKeys {
                        id: exchangeKeys
                        view: scroller
                    }
                    model: askModel.exchanges
                    // An exchange is a heavy row (a card, its sources): rows that
                    // scroll out are given to rows that scroll in.
                    reuseItems: true

                    header: Item {
                        width: scroller.width
                        implicitHeight: conversation.implicitHeight + (scroller.count > 0 ? scroller.spacing : 0)
                        ColumnLayout {
                            id: conversation
                            width: scroller.columnWidth
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 16

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                objectName: "conversationTitle"
                                Layout.fillWidth: true
                                text: PlainText.cut(askModel.conversationTitle, 500)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: QuilletTheme.fontTitle
                                font.weight: Font.Bold
                                color: QuilletPalette.textPrimary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: "Ask anything about everything you've recorded. Quillet searches your transcripts and answers with citations."
                                wrapMode: Text.Wrap
                                font.pixelSize: QuilletTheme.fontCallout
                                color: QuilletPalette.textSecondary
                            }
                        }

                        Text {
                            objectName: "errorText"
                            visible: askModel.error !== ""
                            // The column's width, not the layout's fill: a
                            // wrapping text shown as the exchanges go looped
                            // through the header's height.
                            Layout.preferredWidth: conversation.width
                            // The service's sentence can be as long as an answer.
                            text: PlainText.cut(askModel.error, 500)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: QuilletTheme.fontCallout
                            color: QuilletPalette.danger
                        }

                        ColumnLayout {
                            objectName: "suggestions"
                            visible: askModel.exchanges.count === 0
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            spacing: 10
                            Repeater {
                                model: view.suggestions
                                QuilletSecondaryButton {
                                    required property string modelData
                                    fullWidth: true
                                    text: modelData
                                    contentItem: RowLayout {
                                        spacing: 8
                                        SymbolIcon {
                                            symbol: "sparkle"
                                            size: 13
                                            color: QuilletPalette.textSecondary
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: modelData
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: QuilletTheme.fontBody
                                            color: QuilletPalette.textSecondary
                                        }
                                    }
                                    onClicked: askModel.askSuggestion(modelData)
                                }
                            }
                        }
                        }
                    }

                    delegate: Item {
                        id: exchangeSlot
                        required property var modelData
                        width: scroller.width
                        implicitHeight: exchangeView.implicitHeight
                        ExchangeView {
                            id: exchangeView
                            width: scroller.columnWidth
                            anchors.horizontalCenter: parent.horizontalCenter
                            exchange: exchangeSlot.modelData
                            onOpenRecording: recordingId => view.openRecording(recordingId)
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: composer.implicitHeight + 32
                    color: QuilletPalette.surface
                    Rectangle {
                        anchors.top: parent.top
                        width: parent.width
                        height: 1
                        color: QuilletPalette.border
                    }
                    RowLayout {
                        id: composer
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 10
                        QuilletTextField {
                            id: questionField
                            objectName: "questionField"
                            Layout.fillWidth: true
                            placeholderText: "Ask your memory…"
                            text: askModel.question
                            onTextEdited: askModel.question = text
                            onAccepted: askModel.askLater()
                        }
                        QuilletPrimaryButton {
                            objectName: "askButton"
                            enabled: askModel.canAsk
                            text: "Ask"
                            Accessible.name: askModel.isAsking ? "Asking" : "Ask"
                            contentItem: Item {
                                implicitWidth: askRow.implicitWidth
                                implicitHeight: askRow.implicitHeight
                                Spinner {
                                    anchors.centerIn: parent
                                    visible: askModel.isAsking
                                    color: QuilletPalette.onAccent
                                }
                                RowLayout {
                                    id: askRow
                                    anchors.centerIn: parent
                                    visible: !askModel.isAsking
                                    spacing: 6
                                    SymbolIcon {
                                        symbol: "arrow.up"
                                        size: 14
                                        color: QuilletPalette.onAccent
                                    }
                                    Text {
                                        text: "Ask"
                                        font.pixelSize: QuilletTheme.fontBody
                                        font.weight: Font.DemiBold
                                        color: QuilletPalette.onAccent
                                    }
                                }
                            }
                            onClicked: askModel.askLater()
                        }
                    }
                }
            }
        }
    }
}
