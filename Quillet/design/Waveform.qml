import QtQuick

// A row of capsule bars whose heights are fractions of the item's height,
// centred on its middle line. Draws min(bars, heights.length) bars.
Item {
    id: wave
    property int bars: 5
    property var heights: []
    property color color: "white"

    readonly property int count: Math.max(0, Math.min(bars, heights.length))
    readonly property real gap: 0.08 * width
    readonly property real barWidth: count > 0 ? (width - (count - 1) * gap) / count : 0

    Repeater {
        model: wave.count
        Rectangle {
            required property int index
            x: index * (wave.barWidth + wave.gap)
            width: wave.barWidth
            height: wave.height * wave.heights[index]
            y: (wave.height - height) / 2
            radius: width / 2
            color: wave.color
        }
    }
}
