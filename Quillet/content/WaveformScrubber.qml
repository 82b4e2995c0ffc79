import QtQuick
import Quillet

// A bar waveform that shows how much has played and can be dragged; a click
// is a drag of length 0 and seeks too.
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

    readonly property int count: peaks ? peaks.length : 0
    readonly property real slot: count > 0 ? width / count : 0
    readonly property real barWidth: Math.max(0.6 * slot, 1)
    readonly property int played: ContentFormat.played(progress, count)

    function fractionAt(x) {
        if (width <= 0)
            return 0;
        return Math.min(Math.max(x / width, 0), 1);
    }

    Repeater {
        model: scrubber.width > 0 ? scrubber.count : 0
        delegate: Rectangle {
            required property int index
            readonly property real barHeight: ContentFormat.bar(scrubber.peaks[index], scrubber.height)
            x: index * scrubber.slot + (scrubber.slot - scrubber.barWidth) / 2
            y: (scrubber.height - barHeight) / 2
            width: scrubber.barWidth
            height: barHeight
            radius: width / 2
            antialiasing: true
            color: index < scrubber.played ? scrubber.accent : scrubber.muted
        }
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
