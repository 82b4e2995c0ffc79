import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The Messages section: direct-message threads on the left, the open
// conversation (fetched again every few seconds) and its composer on the right.
Item {
    id: view
    readonly property alias model: messagesModel

    MessagesModel {
        id: messagesModel
        appState: AppState
    }
    // The screen's start runs each time it comes on screen, and leaving the
    // screen (hiding it, closing its window) ends the polling.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    property bool wasOnScreen: false
    function followScreen() {
        if (onScreen === wasOnScreen)
            return;
        wasOnScreen = onScreen;
        if (onScreen)
            messagesModel.startLater();
        else
            messagesModel.stopPolling();
    }
    onOnScreenChanged: followScreen()
    Component.onCompleted: followScreen()
    Component.onDestruction: messagesModel.stopPolling()

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: QuilletPalette.border
        }

        Rectangle {
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: 220
            SplitView.maximumWidth: 240
            color: QuilletPalette.surface

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                Text {
                    Layout.margins: 12
                    text: "Messages"
                    font.pixelSize: QuilletTheme.fontHeadline
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                }
                LoadFailure {
                    objectName: "loadErrorState"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 8
                    inline: true
                    message: messagesModel.loadError
                    onRetry: messagesModel.loadLater()
                }
                ListView {
                    id: threadList
                    objectName: "threadList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    // The rows come after the list: the keyboard starts on the first.
                    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                    Keys.onReturnPressed: if (currentItem) currentItem.activate()
                    Keys.onSpacePressed: if (currentItem) currentItem.activate()
                    Keys.onPressed: event => event.accepted = threadKeys.press(event.key)
                    ListEdgeKeys {
                        id: threadKeys
                        view: threadList
                        choosesRows: true
                    }
                    // Rows change in place: the scroll and the keyboard's place stay.
                    model: messagesModel.threadRows
                    spacing: 2
                    ScrollBar.vertical: ScrollBar {}

                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        readonly property bool selected: modelData.id === messagesModel.selectedThreadId
                        // Re-read when the signed-in user becomes known.
                        readonly property string title: messagesModel.currentUserId, messagesModel.threadTitle(modelData)
                        x: 8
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
                        function activate() {
                            messagesModel.selectThreadLater(row.modelData.id);
                        }
                        Accessible.role: Accessible.ListItem
                        Accessible.name: PlainText.cut(title, 500)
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
                                text: PlainText.cut(row.title, 500)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: QuilletTheme.fontSubheadline
                                font.weight: Font.DemiBold
                                color: QuilletPalette.textPrimary
                            }
                            Text {
                                objectName: "lastMessage"
                                visible: row.modelData.lastMessage !== null && row.modelData.lastMessage !== undefined
                                Layout.fillWidth: true
                                text: visible ? PlainText.cut(row.modelData.lastMessage.body, 500) : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: QuilletTheme.fontCaption
                                color: QuilletPalette.textMuted
                            }
                        }
                        MouseArea {
                            id: rowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: row.activate()
                        }
                    }
                }
            }
        }

        Rectangle {
            SplitView.fillWidth: true
            color: QuilletPalette.background

            ColumnLayout {
                objectName: "conversation"
                anchors.fill: parent
                spacing: 0
                visible: messagesModel.selectedThreadId !== ""

                Text {
                    objectName: "conversationTitle"
                    Layout.fillWidth: true
                    Layout.margins: 16
                    text: PlainText.cut(messagesModel.selectedTitle, 500)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: QuilletTheme.fontTitle3
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                }

                LoadFailure {
                    objectName: "messagesLoadErrorState"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    inline: true
                    message: messagesModel.messagesLoadError
                    onRetry: messagesModel.loadMessagesLater()
                }
                ListView {
                    id: messageList
                    objectName: "messageList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 10
                    topMargin: 16
                    bottomMargin: 16
                    model: messagesModel.messageRows
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    // A Tab stop of its own: the keys of a long read move it.
                    activeFocusOnTab: true
                    Keys.onPressed: event => {
                        event.accepted = messageKeys.press(event.key);
                        if (event.accepted)
                            atLastMessage = false;
                    }
                    ListEdgeKeys {
                        id: messageKeys
                        view: messageList
                    }
                    // Bubbles that scroll out are given to those that scroll in.
                    reuseItems: true
                    // Follow the conversation when it grows or shrinks, not on every poll.
                    property int shownCount: 0
                    // The list was put at its end and not moved since: a long
                    // last message, laid out a piece at a time, keeps its end in view.
                    property bool atLastMessage: false
                    onCountChanged: {
                        if (count !== shownCount && count > 0) {
                            atLastMessage = true;
                            Qt.callLater(positionViewAtEnd);
                        }
                        shownCount = count;
                    }
                    onMovementStarted: atLastMessage = false

                    delegate: MessageBubbleView {
                        required property var modelData
                        required property int index
                        onHeightChanged: if (messageList.atLastMessage && index === messageList.count - 1) Qt.callLater(messageList.positionViewAtEnd)
                        x: 16
                        width: ListView.view.width - 32
                        message: modelData
                        isOwn: messagesModel.currentUserId !== "" && messagesModel.isOwn(modelData)
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: composer.implicitHeight + 24
                    color: QuilletPalette.surface
                    Rectangle {
                        anchors.top: parent.top
                        width: parent.width
                        height: 1
                        color: QuilletPalette.border
                    }
                    ColumnLayout {
                        id: composer
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 6
                        Text {
                            objectName: "sendError"
                            visible: messagesModel.sendError !== ""
                            text: messagesModel.sendError
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.danger
                        }
                        RowLayout {
                            spacing: 10
                            QuilletTextField {
                                objectName: "messageField"
                                Layout.fillWidth: true
                                placeholderText: "Message…"
                                text: messagesModel.messageText
                                onTextEdited: messagesModel.messageText = text
                                onAccepted: messagesModel.sendLater()
                            }
                            QuilletPrimaryButton {
                                objectName: "sendButton"
                                text: "Send"
                                enabled: messagesModel.canSend
                                onClicked: messagesModel.sendLater()
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "selectPrompt"
                visible: messagesModel.selectedThreadId === "" && messagesModel.threads.length > 0
                anchors.centerIn: parent
                text: "Select a conversation"
                font.pixelSize: QuilletTheme.fontBody
                color: QuilletPalette.textMuted
            }

            ColumnLayout {
                objectName: "emptyState"
                visible: messagesModel.selectedThreadId === "" && messagesModel.threads.length === 0
                         && messagesModel.loadError === ""
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 12
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "bubble.left.and.bubble.right"
                    size: 48
                    color: QuilletPalette.textMuted
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "No messages yet"
                    font.pixelSize: QuilletTheme.fontTitle3
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Direct messages are for members of a team workspace. Join or create a team to start a conversation."
                    font.pixelSize: QuilletTheme.fontCallout
                    color: QuilletPalette.textSecondary
                }
            }
        }
    }
}
