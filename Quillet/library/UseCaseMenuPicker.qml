import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// A compact pill showing the chosen kind of recording (`selection`, a wire
// word); a click lists all eleven kinds and picking one emits `picked`.
AbstractButton {
    id: picker
    property string selection: "general"
    readonly property var meta: Vocabularies.useCase(selection)
    /// The drop-down list, open while the user chooses; made on the first
    /// click, null before.
    readonly property QtObject menu: itemsMenu.item
    signal picked(string useCase)

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 14
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.ComboBox
    Accessible.name: meta.label
    FocusRing { cornerRadius: picker.height / 2 }

    background: Rectangle {
        radius: height / 2
        color: QuilletPalette.surfaceMuted
        border.color: QuilletPalette.border
        border.width: 1
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                symbol: picker.meta.icon
                size: 12
                color: QuilletPalette.textPrimary
            }
            Text {
                objectName: "label"
                text: picker.meta.label
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontSubheadline
                font.weight: Font.Medium
                color: QuilletPalette.textPrimary
            }
            SymbolIcon {
                symbol: "chevron.up.chevron.down"
                size: QuilletTheme.fontCaption2
                color: QuilletPalette.textMuted
            }
        }
    }

    onClicked: itemsMenu.get().popup(picker, 0, picker.height)

    LazyPopup {
        id: itemsMenu
        sourceComponent: QuilletMenu {
            Repeater {
                model: Vocabularies.useCases()
                QuilletMenuItem {
                    label: modelData.label
                    symbol: modelData.icon
                    // The owner of the selection writes it, so its binding stays.
                    onTriggered: picker.picked(modelData.wire)
                }
            }
        }
    }
}
