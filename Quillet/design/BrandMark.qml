import QtQuick
import Quillet

// The product logo: a rounded accent-gradient square with five white waveform
// bars and a soft accent glow. Every measure is a fraction of `size`.
Item {
    id: mark
    property real size: 64

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Quillet"

    ShadowBox {
        anchors.fill: parent
        cornerRadius: 0.28 * mark.size
        shadowColor: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.35)
        blur: 0.18 * mark.size
        offsetY: 0.1 * mark.size
    }
    GradientTile {
        anchors.fill: parent
        cornerRadius: 0.28 * mark.size
        startColor: QuilletPalette.accent
        endColor: QuilletPalette.accentHover
    }
    Waveform {
        objectName: "waveform"
        anchors.fill: parent
        anchors.margins: 0.26 * mark.size
        bars: 5
        heights: [0.45, 0.85, 1.0, 0.85, 0.45]
        color: QuilletPalette.onAccent
    }
}
