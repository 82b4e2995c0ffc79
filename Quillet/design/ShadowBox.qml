import QtQuick

// A soft drop shadow behind a rounded shape of the same size, drawn as a few
// widening translucent outlines (cheap, and needs no graphical-effects module).
// The outlines sit where a Gaussian blur of the shape falls off, so the
// shadow is half its strength at the shape's edge and fades out over `blur`.
Item {
    id: box
    property color shadowColor: "black"
    property real blur: 0
    property real offsetX: 0
    property real offsetY: 0
    property real cornerRadius: 0
    /// The shape drawn over the shadow is opaque: each outline is drawn as a
    /// ring reaching just under the shape, not filled, so a tall shape (a
    /// long card) costs its edges rather than its whole area several times.
    property bool hollow: false
    // Distances, in standard deviations (blur / 2), at which the blurred
    // edge has lost 1/16, 3/16, … 15/16 of its strength.
    readonly property var falloff: [1.863, 1.318, 1.01, 0.776, 0.579, 0.402, 0.237, 0.078]
    /// Drawn once into a texture and reused until its size changes: one blend
    /// a frame instead of one per outline, for shadows that scroll by in numbers.
    property bool cached: false
    readonly property real reach: Math.ceil(falloff[0] * blur / 2) + 1

    layer.enabled: cached && blur > 0
    layer.sourceRect: Qt.rect(offsetX - reach, offsetY - reach, width + 2 * reach, height + 2 * reach)

    Repeater {
        model: box.blur > 0 ? box.falloff.length : 0
        Rectangle {
            required property int index
            readonly property real spread: box.falloff[index] * box.blur / 2
            x: box.offsetX - spread
            y: box.offsetY - spread
            width: box.width + 2 * spread
            height: box.height + 2 * spread
            radius: box.cornerRadius + spread
            readonly property color tone: Qt.rgba(box.shadowColor.r, box.shadowColor.g, box.shadowColor.b,
                                                  box.shadowColor.a / (2 * box.falloff.length))
            color: box.hollow ? "transparent" : tone
            // Past the shape's edge by its corner radius, so the ring's inner
            // edge, square cornered, stays under the rounded shape.
            border.width: box.hollow ? Math.min(spread + Math.abs(box.offsetX) + Math.abs(box.offsetY)
                                                + box.cornerRadius + 2, Math.min(width, height) / 2) : 0
            border.color: tone
        }
    }
}
