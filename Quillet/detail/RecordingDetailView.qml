import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One recording's page: its actions along the top, then one scrolling list
// with the header, continuation notes, player, processing state, summary,
// transcript, ask panel, comments and a disclaimer. State and requests live
// in RecordingDetailPage and its RecordingDetailModel.
Rectangle {
    id: view
    /// The recording shown. A page made ahead has none until it is given
    /// one; a page shows one recording and is not given another.
    property string recordingId: ""
    /// Whether the screen that opened the page can open another recording.
    property bool canSelectRecording: false
    /// The recording's status where it was listed, if known: a ready one
    /// has its content asked for with the recording itself.
    property string listedStatus: ""
    /// Where the screen that opened the page may have sent its requests already.
    property RecordingPreload preload: null
    /// Where listed recordings are offered to the desktop's search (null
    /// without one).
    property QtObject searchIndex: null
    readonly property alias page: page
    readonly property RecordingDetailModel model: page.model
    readonly property var recording: model ? model.recording : null
    property bool transcriptExpanded: false
    readonly property alias player: player

    /// The recording was deleted.
    signal deleted()
    /// Another recording is to be shown in place of this one.
    signal selectRecording(string recordingId)
    /// The recording's address is to be opened in the browser.
    signal openUrlRequested(url address)

    color: QuilletPalette.background

    RecordingDetailPage {
        id: page
        appState: AppState
        recordingId: view.recordingId
        searchIndex: view.searchIndex
        listedStatus: view.listedStatus
        preload: view.preload
        // The page is off screen whenever it is not visible, whatever hides
        // it: leaving it, a screen shown in its place (the live screen over
        // the library), or its window closed. Shown again, it starts again.
        shown: view.visible && view.Window.window !== null && view.Window.window.visible
        onShownChanged: if (!shown) player.teardown()
        onDeleted: view.deleted()
        onSaveRequested: saveDialog.get().openForPending()
    }

    AudioPlayerModel {
        id: player
        // A signed address expires: the player goes on from a fresh one,
        // which the player's section loads as the address changes.
        onAddressRefused: view.model.refreshAudioURLLater(refreshed => {
            if (!refreshed)
                player.freshAddressFailed();
        })
    }

    Component.onCompleted: page.startLater()
    // A page made ahead starts once it is given its recording.
    onRecordingIdChanged: Qt.callLater(page.startLater)
    Component.onDestruction: {
        page.stop();
        player.teardown();
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            Layout.fillWidth: true
            asynchronous: true
            visible: !!view.recording && status === Loader.Ready
            sourceComponent: RecordingActionsBar {
                objectName: "actionsBar"
                page: view.page
                onShareRequested: button => {
                    if (view.page.webLink().toString() !== "")
                        shareMenu.get().popup(button, 0, button.height);
                }
            }
        }

        // One list scrolls the page: its cards are blocks the list shows
        // when they come into view, and the long lists inside them (action
        // items, highlights, the transcript's segments, comments) are rows of
        // the list itself, so only what is on screen is made.
        RecordingPageList {
            id: scroller
            objectName: "pageScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The transcript's card shows as soon as the transcript has come,
            // whether or not the summary above it is made yet.
            transcriptShown: !!view.recording && !!view.model.transcript
            pageShown: page.shown
            recordingId: view.recordingId
            transcript: view.model ? view.model.transcript : null
            expanded: view.transcriptExpanded
            onExpandedChanged: view.transcriptExpanded = expanded
            onSeek: seconds => player.seek(seconds)

            readonly property bool summaryShown: !!view.recording && !!view.model.summary
            // The summary's card is made a slice at a time, between frames,
            // after the content has come. Its action items wait for it: shown
            // sooner, they would come into view for a frame, be made, and be
            // pushed off screen. Done: no summary to make, or its card made.
            readonly property bool summaryDone: !summaryShown || summaryGroup.status === Loader.Ready
            readonly property bool summaryMade: summaryShown && summaryDone
            // The parts below the content (ask, comments, disclaimer) show
            // once the recording itself has loaded, whether or not its
            // content has come. A block is made only if its row is still in
            // view once the list has laid out what came with the recording
            // (PageBlock): content that comes with it keeps them off screen,
            // so they wait for a summary that came with it to be made. Once
            // drawn they stay.
            readonly property bool belowShown: !!view.recording && (belowDrawn || summaryDone)
            property bool belowDrawn: false
            Connections {
                target: scroller.belowShown && !scroller.belowDrawn ? scroller.Window.window : null
                function onFrameSwapped() { scroller.belowDrawn = true }
            }
            readonly property bool outlineShown: summaryMade && view.model.summary.blocks.outline.length > 0
            readonly property bool keyDatesShown: summaryMade && view.model.summary.keyDates.length > 0
            partsAbove: [pageColumn, outlineHead,
                {kind: "outline", rows: outlineShown ? view.model.outlineRows : null,
                 delegate: outlineRow, inset: cardPadding, spacing: 10},
                outlineFoot, actionItemsHead,
                {kind: "actionItem", rows: summaryMade ? view.model.actionItemRows : null,
                 delegate: actionItemRow, inset: cardPadding, spacing: 10},
                actionItemsFoot, keyDatesHead,
                {kind: "keyDate", rows: keyDatesShown ? view.model.keyDateRows : null,
                 delegate: keyDateRow, inset: cardPadding, spacing: 8},
                keyDatesFoot, summaryTail]
            partsBelow: [askPanel, commentsHead,
                {kind: "comment", rows: belowShown ? view.page.commentRows : null,
                 delegate: commentRow, inset: cardPadding, spacing: 12},
                commentsFoot, disclaimer]
            cards: [{from: outlineHead, to: outlineFoot}, {from: actionItemsHead, to: actionItemsFoot},
                    {from: keyDatesHead, to: keyDatesFoot},
                    {from: commentsHead, to: commentsFoot}]

            // A block's property can hide an id of this file of the same name
            // (`page: page` would read the block's own property): blocks reach
            // the page and the player through `view`.

            ColumnLayout {
                id: pageColumn
                objectName: "pageColumn"
                x: scroller.columnX
                width: scroller.columnWidth
                spacing: 18

                // Before a recording is shown: loading, or why it is not.
                BusyIndicator {
                    objectName: "loadingIndicator"
                    visible: !view.recording && view.model && view.model.isLoading
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 130
                    Layout.bottomMargin: 130
                }
                ColumnLayout {
                    objectName: "loadFailure"
                    visible: !view.recording && view.model && !view.model.isLoading && view.model.error !== ""
                    Layout.fillWidth: true
                    Layout.minimumHeight: 300
                    spacing: 12
                    Item { Layout.fillHeight: true }
                    SymbolIcon {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "exclamationmark.triangle"
                        size: 40
                        color: QuilletPalette.danger
                    }
                    Text {
                        objectName: "loadFailureText"
                        // Filling the width lets the block span the page, so it centres.
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: view.model ? PlainText.cut(view.model.error, PlainText.passage) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontBody
                        color: QuilletPalette.textSecondary
                    }
                    QuilletSecondaryButton {
                        objectName: "loadRetry"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Try again")
                        onClicked: view.model.loadLater()
                    }
                    Item { Layout.fillHeight: true }
                }

                // 1. header
                RecordingHeader {
                    objectName: "header"
                    visible: !!view.recording
                    Layout.fillWidth: true
                    page: view.page
                    onRenameRequested: renameDialog.get().openWith(view.recording.title)
                    onDeleteRequested: deleteDialog.get().open()
                }

                // 2. continuation notes
                ColumnLayout {
                    objectName: "continuationBanners"
                    visible: !!view.recording && (!!view.recording.continuesRecordingId
                                                  || !!view.recording.continuedByRecordingId)
                    Layout.fillWidth: true
                    spacing: 8
                    ContinuationBanner {
                        objectName: "earlierPartBanner"
                        visible: !!view.recording && !!view.recording.continuesRecordingId
                        enabled: view.canSelectRecording
                        message: qsTr("This continues an earlier recording, interrupted by a connection issue.")
                        linkText: qsTr("View the earlier part")
                        onClicked: view.selectRecording(view.recording.continuesRecordingId)
                    }
                    ContinuationBanner {
                        objectName: "laterPartBanner"
                        visible: !!view.recording && !!view.recording.continuedByRecordingId
                        enabled: view.canSelectRecording
                        message: qsTr("A connection issue cut this recording short.")
                        linkText: qsTr("View the rest in a later recording")
                        onClicked: view.selectRecording(view.recording.continuedByRecordingId)
                    }
                }

                // 3. player
                AudioPlayerView {
                    id: playerView
                    objectName: "playerSection"
                    readonly property string address: view.model ? view.model.audioURLString : ""
                    visible: !!view.recording && address !== ""
                    Layout.fillWidth: true
                    player: view.player
                    peaks: view.recording ? view.recording.waveformPeaks : []
                    // Loads when the player shows and whenever the address
                    // changes, once the frame that shows it is out: opening the
                    // decoder maps its libraries, work that would hold up the
                    // frame that first draws the page.
                    readonly property bool audioDue: view.page.shown && visible
                    function loadAudio() {
                        loadAfterFrame.target = audioDue ? Window.window : null;
                        // A still page draws no frame of its own.
                        if (audioDue && Window.window)
                            Window.window.update();
                    }
                    onAudioDueChanged: loadAudio()
                    onAddressChanged: loadAudio()
                    Connections {
                        id: loadAfterFrame
                        target: null
                        function onFrameSwapped() {
                            loadAfterFrame.target = null;
                            if (playerView.audioDue)
                                view.player.load(playerView.address, view.recording.durationSeconds);
                        }
                    }
                }

                // 4. processing state
                ProcessingStepsView {
                    objectName: "processingSteps"
                    visible: !!view.recording && (page.justReachedReady
                             || (view.model.status !== "ready" && view.model.status !== "failed"))
                    Layout.fillWidth: true
                    status: view.model ? view.model.status : "uploaded"
                }
                FailureCard {
                    objectName: "processingFailure"
                    visible: !!view.recording && !page.justReachedReady && view.model.status === "failed"
                    Layout.fillWidth: true
                    heading: qsTr("Processing failed")
                    message: view.model ? view.model.error : ""
                    actionText: qsTr("Retry processing")
                    onActionTriggered: view.model.retryProcessingLater()
                }
                FailureCard {
                    objectName: "contentFailure"
                    visible: !!view.recording && !page.justReachedReady && view.model.status === "ready"
                             && view.model.contentLoadError !== ""
                    Layout.fillWidth: true
                    heading: qsTr("Couldn't load this recording's content")
                    message: view.model ? view.model.contentLoadError : ""
                    actionText: qsTr("Try again")
                    onActionTriggered: view.model.retryContentLater()
                }


                // 5. summary
                Loader {
                    id: summaryGroup
                    objectName: "summaryGroup"
                    active: scroller.summaryShown
                    asynchronous: true
                    visible: status === Loader.Ready
                    Layout.fillWidth: true
                    sourceComponent: ColumnLayout {
                        spacing: 18
                        SummarySection {
                            objectName: "summarySection"
                            Layout.fillWidth: true
                            summary: view.model.summary
                        }
                    }
                }
            }

            // The outline card: its heading and a row a section.
            Item {
                id: outlineHead
                objectName: "outlineSection"
                readonly property real gapBelow: 0
                readonly property bool shown: scroller.outlineShown
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                height: outlineLabel.implicitHeight + scroller.cardPadding + 12
                SectionLabel {
                    id: outlineLabel
                    x: scroller.cardPadding
                    y: scroller.cardPadding
                    title: "Outline"
                    systemImage: "list.bullet.rectangle"
                }
            }
            Component {
                id: outlineRow
                OutlineEntry {}
            }
            Item {
                id: outlineFoot
                readonly property bool shown: scroller.outlineShown
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                height: scroller.cardPadding
            }

            // The action items card: its heading, its rows, and the field that adds one.
            Item {
                id: actionItemsHead
                objectName: "actionItemsSection"
                readonly property real gapBelow: 0
                readonly property bool shown: scroller.summaryMade
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                height: actionItemsLabel.implicitHeight + scroller.cardPadding + 2
                SectionLabel {
                    id: actionItemsLabel
                    x: scroller.cardPadding
                    y: scroller.cardPadding
                    title: "Action items"
                    systemImage: "checklist"
                }
            }
            Component {
                id: actionItemRow
                ActionItemRow {
                    toggleAction: item => view.model.toggleActionItemLater(item.id)
                    deleteAction: item => view.model.deleteActionItemLater(item.id)
                }
            }
            // The blocks from here down are made when their rows first come
            // into view: a long list of action items keeps them off the first
            // screen, and the page opens without them.
            PageBlock {
                id: actionItemsFoot
                readonly property bool shown: scroller.summaryMade
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                sourceComponent: Item {
                    height: actionItemComposer.implicitHeight + 12 + scroller.cardPadding
                    ActionItemComposer {
                        id: actionItemComposer
                        x: scroller.cardPadding
                        y: 12
                        width: parent.width - 2 * scroller.cardPadding
                        addAction: text => new Promise(resolve => view.model.addActionItemLater(text, resolve))
                    }
                }
            }

            // The key dates card: its heading, a row a date, and the button
            // that adds them to the calendar.
            Item {
                id: keyDatesHead
                objectName: "keyDatesSection"
                readonly property real gapBelow: 0
                readonly property bool shown: scroller.keyDatesShown
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                height: keyDatesLabel.implicitHeight + scroller.cardPadding + 12
                SectionLabel {
                    id: keyDatesLabel
                    x: scroller.cardPadding
                    y: scroller.cardPadding
                    title: "Key dates"
                    systemImage: "calendar.badge.clock"
                }
            }
            Component {
                id: keyDateRow
                KeyDateRow {}
            }
            PageBlock {
                id: keyDatesFoot
                readonly property bool shown: scroller.keyDatesShown
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                sourceComponent: Item {
                    height: calendar.implicitHeight + (calendar.implicitHeight > 0 ? 12 : 0) + scroller.cardPadding
                    KeyDatesSection {
                        id: calendar
                        listed: false
                        x: scroller.cardPadding
                        y: implicitHeight > 0 ? 12 : 0
                        width: parent.width - 2 * scroller.cardPadding
                        dates: view.model.summary ? view.model.summary.keyDates : []
                        failure: view.model.calendarError
                        Component.onCompleted: onAddToCalendar = () => new Promise(resolve => view.model.openCalendarRemindersLater(resolve))
                    }
                }
            }

            PageBlock {
                id: summaryTail
                visible: scroller.summaryMade
                x: scroller.columnX
                width: scroller.columnWidth
                sourceComponent: ColumnLayout {
                    spacing: 18
                    KeywordsSection {
                        objectName: "keywordsSection"
                        Layout.fillWidth: true
                        visible: !!view.model.summary && view.model.summary.blocks.keywords.length > 0
                        keywords: view.model.summary ? view.model.summary.blocks.keywords : []
                    }
                    TagsSection {
                        objectName: "tagsSection"
                        Layout.fillWidth: true
                        visible: !!view.model.summary && view.model.summary.tags.length > 0
                        tags: view.model.summary ? view.model.summary.tags : []
                    }
                }
            }

            // 7. ask
            PageBlock {
                id: askPanel
                visible: scroller.belowShown && view.model.status === "ready"
                x: scroller.columnX
                width: scroller.columnWidth
                sourceComponent: AskThisRecordingView {
                    objectName: "askPanel"
                    model: view.model
                }
            }

            // 8. comments
            PageBlock {
                id: commentsHead
                readonly property real gapBelow: 0
                readonly property bool shown: scroller.belowShown
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                sourceComponent: Item {
                    objectName: "comments"
                    height: commentsHeadContent.implicitHeight + scroller.cardPadding
                    CommentsHead {
                        id: commentsHeadContent
                        x: scroller.cardPadding
                        y: scroller.cardPadding
                        width: parent.width - 2 * scroller.cardPadding
                        page: view.page
                    }
                }
            }
            Component {
                id: commentRow
                CommentRow { page: view.page }
            }
            PageBlock {
                id: commentsFoot
                readonly property real gapBelow: 0
                readonly property bool shown: scroller.belowShown
                visible: shown
                x: scroller.columnX
                width: scroller.columnWidth
                sourceComponent: Item {
                    height: commentComposer.implicitHeight + 12 + scroller.cardPadding
                    CommentComposer {
                        id: commentComposer
                        x: scroller.cardPadding
                        y: 12
                        width: parent.width - 2 * scroller.cardPadding
                        page: view.page
                    }
                }
            }

            // 9. disclaimer
            PageBlock {
                id: disclaimer
                readonly property real gapAbove: 24
                readonly property real gapBelow: 22
                visible: scroller.belowShown
                x: scroller.columnX
                width: scroller.columnWidth
                sourceComponent: Text {
                    objectName: "disclaimer"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("AI may make mistakes. Double-check anything important against the recording.")
                    font.pixelSize: QuilletTheme.fontCaption
                    color: QuilletPalette.textMuted
                }
            }
        }
    }

    // The one message at the bottom of the page.
    Rectangle {
        id: toast
        objectName: "toast"
        readonly property bool shown: page.toast !== ""
        property string shownText: ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: shown ? parent.height - height - 20 : parent.height
        opacity: shown ? 1 : 0
        visible: opacity > 0
        // A long address wraps within the page.
        width: Math.min(toastText.implicitWidth, Math.max(0, parent.width - 72)) + 32
        implicitHeight: toastText.height + 20
        radius: 10
        color: QuilletPalette.surface
        border.color: QuilletPalette.border
        border.width: 1
        onShownChanged: if (shown) shownText = page.toast
        Connections {
            target: page
            function onToastChanged() { if (page.toast !== "") toast.shownText = page.toast }
        }
        ShadowBox {
            anchors.fill: parent
            z: -1
            cornerRadius: toast.radius
            shadowColor: QuilletTheme.shadowCard.color
            blur: 8
            offsetY: 2
        }
        Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Text {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: toast.width - 32
            text: PlainText.cut(toast.shownText, PlainText.passage)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textPrimary
        }
    }

    // The system's sharing picker has no counterpart here: the link is copied
    // or opened in the browser.
    LazyPopup {
        id: shareMenu
        sourceComponent: QuilletMenu {
            objectName: "shareMenu"
            QuilletMenuItem {
                text: qsTr("Copy Link")
                onTriggered: page.copyText(page.webLink().toString())
            }
            QuilletMenuItem {
                text: qsTr("Open in Browser")
                onTriggered: view.openUrlRequested(page.webLink())
            }
        }
    }

    LazyPopup {
        id: renameDialog
        sourceComponent: QuilletDialog {
            objectName: "renameDialog"
            title: qsTr("Rename recording")
            acceptText: qsTr("Save")
            acceptEnabled: titleField.text.trim() !== ""
            function openWith(title) {
                titleField.text = title;
                open();
                titleField.forceActiveFocus();
                titleField.selectAll();
            }
            QuilletTextField {
                id: titleField
                objectName: "titleField"
                Layout.fillWidth: true
                placeholderText: qsTr("Title")
                Accessible.name: qsTr("Title")
            }
            onAccepted: page.saveTitleLater(titleField.text)
        }
    }

    LazyPopup {
        id: deleteDialog
        sourceComponent: QuilletDialog {
            objectName: "deleteDialog"
            title: qsTr("Delete this recording?")
            message: qsTr("This permanently deletes the recording, transcript, and summary. This can't be undone.")
            acceptText: qsTr("Delete")
            destructive: true
            onAccepted: page.deleteRecordingLater()
        }
    }

    LazyPopup {
        id: saveDialog
        sourceComponent: FileChooserDialog {
            objectName: "saveDialog"
            title: qsTr("Save")
            saving: true
            function openForPending() {
                if (visible || !page.hasPendingSave)
                    return;
                offer(page.pendingSaveFilters.length > 0 ? page.pendingSaveFilters[0] : "");
                ask(page.defaultSaveFolder(), page.pendingSaveName);
            }
            onFileChosen: file => page.finishSave(file)
            onRejected: page.finishSave("")
        }
    }
}
