import QtQuick
import QtQuick.Layouts
import Quillet

// The common frame of a banner row: 16/10 margins, a tinted background and a
// divider along the bottom. Children go into a row, 12 apart.
Rectangle {
    id: frame
    default property alias content: row.data
    property color tint: QuilletPalette.surfaceMuted

    implicitHeight: row.implicitHeight + 20
    color: tint

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: QuilletPalette.border
    }
}
