import QtQuick
import QtQuick.Controls.Basic
import Quillet

// The card that groups content on a screen: a rounded surface with a thin
// border and the card shadow. Children go inside, inset by `padding`.
Pane {
    id: card
    property real cornerRadius: QuilletTheme.radiusXxl

    padding: 16
    background: Item {
        ShadowBox {
            anchors.fill: parent
            cornerRadius: card.cornerRadius
            shadowColor: QuilletTheme.shadowCard.color
            blur: QuilletTheme.shadowCard.radius
            offsetX: QuilletTheme.shadowCard.x
            offsetY: QuilletTheme.shadowCard.y
        }
        Rectangle {
            anchors.fill: parent
            radius: card.cornerRadius
            color: QuilletPalette.surface
            border.color: QuilletPalette.border
            border.width: 1
        }
    }
}
