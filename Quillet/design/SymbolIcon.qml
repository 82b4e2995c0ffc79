import QtQuick
import Quillet

// One symbol from the shared map, tinted with `color` (textPrimary unless
// given). Drawn by the engine's symbol provider, once for every icon of the
// same symbol, colour and size.
Image {
    id: icon
    property string symbol
    property real size: 16
    property color color: QuilletPalette.textPrimary

    source: Symbols.image(symbol, color)
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    Accessible.ignored: true
}
