import QtQuick

// The four-colour "G" of the Google button, drawn to any square size.
Canvas {
    id: logo
    implicitWidth: 16
    implicitHeight: 16
    renderStrategy: Canvas.Immediate
    antialiasing: true

    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const s = width
        ctx.reset()
        const toRad = Math.PI / 180
        // The mark's own colours: brand colours, the same in light and dark.
        const wedges = [
            { color: Qt.rgba(0.99, 0.27, 0.19, 1), from: -10, to: 90 },
            { color: Qt.rgba(0.22, 0.74, 0.25, 1), from: 90, to: 195 },
            { color: Qt.rgba(0.98, 0.74, 0.02, 1), from: 195, to: 265 },
            { color: Qt.rgba(0.26, 0.52, 0.96, 1), from: 265, to: 350 }
        ]
        for (const w of wedges) {
            ctx.beginPath()
            ctx.moveTo(s / 2, s / 2)
            ctx.arc(s / 2, s / 2, s / 2, w.from * toRad, w.to * toRad, false)
            ctx.closePath()
            ctx.fillStyle = w.color
            ctx.fill()
        }
        ctx.beginPath()
        ctx.ellipse(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s)
        ctx.fillStyle = Qt.rgba(1, 1, 1, 1)
        ctx.fill()
        ctx.fillStyle = wedges[3].color
        ctx.fillRect(0.5 * s, 0.38 * s, 0.46 * s, 0.22 * s)
    }
}
