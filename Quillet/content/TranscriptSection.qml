import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The top of the transcript card of the recording page: a two-line preview
// when collapsed; expanded, the speakers and the search, edit and rename
// controls. The highlights and the segments are rows of `section`'s models,
// drawn below it by the page's list (RecordingPageList), which also draws
// the card.
ColumnLayout {
    id: card
    property string recordingId
    /// The TranscriptResponse shown; never changed here.
    property var transcript
    /// Collapsed or expanded. The header flips it; a page that owns the flag
    /// follows it with onExpandedChanged.
    property bool expanded: false
    /// function(seconds): move playback there.
    property var onSeek: null
    /// Whether the card is on screen: each time it comes, its highlights
    /// are loaded.
    property bool cardShown: false
    /// The state behind the card.
    readonly property alias section: sectionModel
    /// The search bar, which a search keeps in view above its first match.
    readonly property alias searchBar: searchBox

    function seekTo(seconds) {
        if (onSeek)
            onSeek(seconds);
    }

    spacing: 12

    /// How far the card has opened (0 to 1): what opening shows fades in
    /// with it, what closing shows fades in as it falls back.
    property real reveal: expanded ? 1 : 0
    Behavior on reveal {
        NumberAnimation { duration: Appearance.reducedMotion ? 0 : 200; easing.type: Easing.InOutQuad }
    }
    // The search bar's own, shorter ease; it stays in the card until it has
    // faded out.
    property real searchReveal: expanded && sectionModel.searchActive ? 1 : 0
    Behavior on searchReveal {
        NumberAnimation { duration: Appearance.reducedMotion ? 0 : 150; easing.type: Easing.InOutQuad }
    }

    TranscriptSectionModel {
        id: sectionModel
        appState: AppState
        recordingId: card.recordingId
        transcript: card.transcript
    }
    onCardShownChanged: if (cardShown) sectionModel.loadHighlightsLater()
    Component.onCompleted: if (cardShown) sectionModel.loadHighlightsLater()

    // Header: the whole row toggles the card; its two controls act alone.
    AbstractButton {
        id: header
        objectName: "transcriptHeader"
        Layout.fillWidth: true
        Accessible.role: Accessible.Button
        Accessible.name: card.expanded ? "Collapse transcript" : "Expand transcript"
        onClicked: card.expanded = !card.expanded
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        FocusRing {}
        contentItem: RowLayout {
            spacing: 8
            SectionLabel { title: "Transcript"; systemImage: "text.alignleft" }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "languageCode"
                readonly property var language: card.transcript ? card.transcript.language : undefined
                visible: language !== undefined && language !== null
                // A code, as the service sends it: a long one is cut before layout.
                text: visible ? PlainText.cut(String(language), 16).toUpperCase() : ""
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption2
                font.weight: Font.DemiBold
                color: QuilletPalette.textMuted
            }
            AbstractButton {
                objectName: "searchToggle"
                visible: card.expanded
                implicitWidth: 18
                implicitHeight: 18
                Accessible.role: Accessible.Button
                Accessible.name: sectionModel.searchActive ? "Close transcript search" : "Search transcript"
                onClicked: sectionModel.toggleSearch()
                FocusRing { cornerRadius: height / 2 }
                contentItem: SymbolIcon {
                    symbol: sectionModel.searchActive ? "xmark.circle.fill" : "magnifyingglass"
                    size: 15
                    color: sectionModel.searchActive ? QuilletPalette.textMuted : QuilletPalette.accent
                }
            }
            AbstractButton {
                id: editToggle
                objectName: "editToggle"
                visible: card.expanded
                text: sectionModel.editMode ? "Done" : "Edit"
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: sectionModel.toggleEditMode()
                FocusRing {}
                contentItem: Text {
                    text: editToggle.text
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.Medium
                    color: QuilletPalette.accent
                }
            }
            SymbolIcon {
                symbol: card.expanded ? "chevron.up" : "chevron.down"
                size: 12
                color: QuilletPalette.textMuted
            }
        }
    }

    Text {
        objectName: "messageLine"
        visible: sectionModel.editSaveError !== ""
        Layout.fillWidth: true
        text: sectionModel.editSaveError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.danger
    }

    Rectangle {
        id: searchBox
        objectName: "searchBar"
        // Whether the bar is open; it is hidden too while the card waits out of
        // view, and the field takes the keys only when the bar opens.
        readonly property bool shown: card.expanded && (sectionModel.searchActive || card.searchReveal > 0)
        visible: shown
        Layout.fillWidth: true
        implicitHeight: searchRow.implicitHeight + 12
        Layout.preferredHeight: implicitHeight * card.searchReveal
        opacity: card.searchReveal
        clip: true
        radius: 8
        color: QuilletPalette.surfaceMuted
        RowLayout {
            id: searchRow
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8
            SymbolIcon { symbol: "magnifyingglass"; size: 12; color: QuilletPalette.textMuted }
            TextField {
                id: searchField
                objectName: "searchField"
                // A pasted query is kept whole.
                maximumLength: 2147483647
                Layout.fillWidth: true
                placeholderText: "Search this transcript"
                placeholderTextColor: QuilletPalette.textMuted
                color: QuilletPalette.textPrimary
                font.pixelSize: QuilletTheme.fontCallout
                background: null
                leftPadding: 0
                text: sectionModel.searchText
                onTextEdited: sectionModel.searchText = text
                Accessible.name: "Search this transcript"
            }
            Text {
                objectName: "matchCount"
                visible: sectionModel.searchText !== ""
                text: sectionModel.matchCountText
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCaption
                color: QuilletPalette.textMuted
            }
        }
        onShownChanged: if (shown) searchField.forceActiveFocus()
    }

    Text {
        objectName: "preview"
        visible: !card.expanded
        opacity: 1 - card.reveal
        Layout.fillWidth: true
        text: sectionModel.previewText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textSecondary
    }

    // A transcript without segments and without text says so; its text,
    // when it has one, is the page list's rows below the card's top.
    Text {
        objectName: "fullText"
        visible: card.expanded && sectionModel.segmentCount === 0 && !(card.transcript && card.transcript.fullText !== "")
        Layout.fillWidth: true
        text: "No transcript text."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textSecondary
    }

    ColumnLayout {
        objectName: "segmentList"
        visible: card.expanded && sectionModel.segmentCount > 0
        opacity: card.reveal
        Layout.fillWidth: true
        spacing: 12

        SpeakersRow {
            visible: speakers.length > 0
            Layout.fillWidth: true
            // Many speakers scroll sideways inside the card.
            Layout.minimumWidth: 0
            Layout.bottomMargin: 4
            section: sectionModel
            // From the model, so a new transcript's chips read its names.
            speakers: sectionModel.transcript ? sectionModel.transcript.speakers : []
        }
    }

    LazyPopup {
        wanted: sectionModel.renamingSpeaker !== undefined
        sourceComponent: RenameSpeakerDialog {
            section: sectionModel
        }
    }
}
