import QtQuick
import QtQuick.Controls.Basic
import Quillet

// A plain button filling its window, for the click self-test: `fired` turns
// true when a click reaches it.
AbstractButton {
    property bool fired: false
    implicitWidth: 172
    implicitHeight: 36
    background: Rectangle { color: QuilletPalette.accent }
    onClicked: fired = true
}
