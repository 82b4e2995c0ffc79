import QtQuick
import QtQuick.Layouts
import Quillet

// A hairline between the parts of a settings card.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: QuilletPalette.border
}
