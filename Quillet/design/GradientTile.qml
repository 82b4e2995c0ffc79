import QtQuick

// A rounded square filled with a diagonal gradient from the top-left corner
// (`startColor`) to the bottom-right one (`endColor`).
Canvas {
    id: tile
    property real cornerRadius: 0
    property color startColor: "black"
    property color endColor: "black"

    onStartColorChanged: requestPaint()
    onEndColorChanged: requestPaint()
    onCornerRadiusChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const r = Math.min(cornerRadius, width / 2, height / 2);
        const g = ctx.createLinearGradient(0, 0, width, height);
        g.addColorStop(0, startColor);
        g.addColorStop(1, endColor);
        ctx.fillStyle = g;
        ctx.beginPath();
        ctx.roundedRect(0, 0, width, height, r, r);
        ctx.fill();
    }
}
