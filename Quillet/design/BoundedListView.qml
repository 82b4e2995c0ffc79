import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A list inside a card of a scrolling page: as tall as its rows up to
// `maximumHeight`, then scrolling on its own. Only the rows on screen exist,
// and a row that changes leaves the others and the scroll position as they are.
ListView {
    id: list
    property real maximumHeight: 480

    Layout.fillWidth: true
    Layout.preferredHeight: Math.min(contentHeight, maximumHeight)
    visible: count > 0
    clip: true
    interactive: contentHeight > height
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
}
