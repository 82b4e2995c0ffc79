import QtQuick
import Quillet

// A soft drop shadow behind a rounded shape of the same size, drawn as a few
// widening translucent outlines (cheap, and needs no graphical-effects module).
// The outlines sit where a Gaussian blur of the shape falls off, so the
// shadow is half its strength at the shape's edge and fades out over `blur`.
// A shape large enough is drawn as a nine-patch of those outlines made once
// (ShadowPatch): a card as tall as a screen costs its edges, not its area
// eight times over.
Item {
    id: box
    property color shadowColor: "black"
    property real blur: 0
    property real offsetX: 0
    property real offsetY: 0
    property real cornerRadius: 0
    /// The shape drawn over the shadow is opaque: the shadow under it is not
    /// drawn (each outline is a ring reaching just under the shape).
    property bool hollow: false
    readonly property var falloff: patch.falloff
    /// Outlines drawn once into a texture and reused until the size changes,
    /// for a shape too small for the nine-patch.
    property bool cached: false
    readonly property real reach: Math.ceil(falloff[0] * blur / 2) + 1
    readonly property bool patched: blur > 0 && width >= patch.minimumSize && height >= patch.minimumSize

    layer.enabled: cached && blur > 0 && !patched
    layer.sourceRect: Qt.rect(offsetX - reach, offsetY - reach, width + 2 * reach, height + 2 * reach)

    ShadowPatch {
        id: patch
        anchors.fill: parent
        visible: box.patched
        shadowColor: box.shadowColor
        blur: box.blur
        offsetX: box.offsetX
        offsetY: box.offsetY
        cornerRadius: box.cornerRadius
        hollow: box.hollow
    }

    // No outlines while hidden: a hidden box (a card scrolled out of a list)
    // may pass through small sizes as the list moves, and would make and
    // drop its outlines each time.
    Repeater {
        model: box.visible && box.blur > 0 && !box.patched ? box.falloff.length : 0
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
