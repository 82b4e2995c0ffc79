import QtQuick
import Quillet

// A bar waveform that shows how much has played and can be dragged; a click
// is a drag of length 0 and seeks too. The bars are one painted item, so a
// long recording's thousands of peaks cost one item, not one each.
Item {
    id: scrubber
    /// Bar heights, nominally 0 … 1.
    property var peaks: []
    /// Fraction played.
    property real progress: 0
    property color accent: QuilletPalette.accent
    property color muted: QuilletPalette.borderStrong
    /// (fraction, dragging): the pointer's place; dragging false at the end.
    signal scrubbed(real fraction, bool dragging)

    readonly property int count: bars.count
    readonly property real slot: count > 0 ? width / count : 0
    readonly property real barWidth: Math.max(0.6 * slot, 1)
    readonly property int played: bars.played

    function fractionAt(x) {
        if (width <= 0)
            return 0;
        return Math.min(Math.max(x / width, 0), 1);
    }

    WaveformBars {
        id: bars
        objectName: "waveformBars"
        anchors.fill: parent
        peaks: scrubber.peaks ? scrubber.peaks : []
        progress: scrubber.progress
        accent: scrubber.accent
        muted: scrubber.muted
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        cursorShape: Qt.PointingHandCursor
        onPressed: (mouse) => scrubber.scrubbed(scrubber.fractionAt(mouse.x), true)
        onPositionChanged: (mouse) => { if (pressed) scrubber.scrubbed(scrubber.fractionAt(mouse.x), true) }
        onReleased: (mouse) => scrubber.scrubbed(scrubber.fractionAt(mouse.x), false)
        onCanceled: scrubber.scrubbed(scrubber.progress, false)
    }
}
