import QtQuick

// A soft drop shadow behind a rounded shape of the same size, drawn as a few
// widening translucent outlines (cheap, and needs no graphical-effects module).
Item {
    id: box
    property color shadowColor: "black"
    property real blur: 0
    property real offsetX: 0
    property real offsetY: 0
    property real cornerRadius: 0
    readonly property int steps: 6

    Repeater {
        model: box.blur > 0 ? box.steps : 0
        Rectangle {
            required property int index
            readonly property real spread: box.blur * 0.6 * (index + 1) / box.steps
            x: box.offsetX - spread
            y: box.offsetY - spread
            width: box.width + 2 * spread
            height: box.height + 2 * spread
            radius: box.cornerRadius + spread
            color: Qt.rgba(box.shadowColor.r, box.shadowColor.g, box.shadowColor.b,
                           box.shadowColor.a / box.steps)
        }
    }
}
