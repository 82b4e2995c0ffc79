import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The content cards as the recording page stacks them, for tests and a look
// by eye. (The action items card is a run of the page's own rows: the
// recording page's tests cover it.)
Rectangle {
    id: host
    property var summary
    property var transcript
    property var peaks: []
    property string audioUrl
    property real lastSeek: -1
    property bool transcriptExpanded: true
    readonly property alias player: playerModel
    readonly property alias page: pageView

    color: QuilletPalette.background

    AudioPlayerModel { id: playerModel }
    Component.onCompleted: if (audioUrl !== "") playerModel.load(audioUrl, 42)

    RecordingPageList {
        id: pageView
        objectName: "hostFlickable"
        anchors.fill: parent
        transcriptShown: true
        recordingId: "rec-1"
        transcript: host.transcript
        expanded: host.transcriptExpanded
        onExpandedChanged: host.transcriptExpanded = expanded
        onSeek: seconds => host.lastSeek = seconds
        above: ColumnLayout {
            spacing: 18
            AudioPlayerView { Layout.fillWidth: true; player: playerModel; peaks: host.peaks }
            SummarySection { Layout.fillWidth: true; summary: host.summary }
            OutlineSection { Layout.fillWidth: true; sections: host.summary.blocks.outline }
            KeyDatesSection {
                Layout.fillWidth: true
                dates: host.summary.keyDates
                onAddToCalendar: function() {}
            }
            KeywordsSection { Layout.fillWidth: true; keywords: host.summary.blocks.keywords }
            TagsSection { Layout.fillWidth: true; tags: host.summary.tags }
        }
    }
}
