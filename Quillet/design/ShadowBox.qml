import QtQuick
import Quillet

// A soft drop shadow behind a rounded shape of the same size, drawn as a few
// widening translucent outlines (cheap, and needs no graphical-effects module).
// The outlines sit where a Gaussian blur of the shape falls off, so the
// shadow is half its strength at the shape's edge and fades out over `blur`.
// They are drawn once into an image shared by the window's shapes alike
// (ShadowPatch) and laid as a nine-patch: a card as tall as a screen costs
// its edges, not its area eight times over, and a short one its three pieces.
Item {
    id: box
    property color shadowColor: "black"
    property real blur: 0
    property real offsetX: 0
    property real offsetY: 0
    property real cornerRadius: 0
    /// The shape drawn over the shadow is opaque: the shadow under it is not
    /// drawn.
    property bool hollow: false

    ShadowPatch {
        anchors.fill: parent
        shadowColor: box.shadowColor
        blur: box.blur
        offsetX: box.offsetX
        offsetY: box.offsetY
        cornerRadius: box.cornerRadius
        hollow: box.hollow
    }
}
