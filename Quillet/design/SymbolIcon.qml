import QtQuick
import QtQuick.Controls.impl
import Quillet

// One symbol from the shared map, tinted with `color` (textPrimary unless given).
IconImage {
    id: icon
    property string symbol
    property real size: 16

    name: Symbols.themeName(symbol)
    source: Symbols.source(symbol)
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    color: QuilletPalette.textPrimary
    Accessible.ignored: true
}
