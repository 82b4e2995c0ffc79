import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import Quillet

// A menu item whose label may come from outside (a folder's or an
// application's name): stock menu items read their text as markup, and rich
// text in one crashes Qt 6.4, so `text` stays empty and the label is drawn
// as plain text.
MenuItem {
    id: item
    /// The label, shown as plain text.
    property string label

    Accessible.name: label
    contentItem: Row {
        spacing: item.spacing
        leftPadding: item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.icon.name !== "" || item.icon.source.toString() !== ""
            name: item.icon.name
            source: item.icon.source
            color: item.icon.color
            sourceSize.width: item.icon.width
            sourceSize.height: item.icon.height
        }
        PlainLine {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 420)
            fullText: item.label
            font: item.font
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
        }
    }
}
