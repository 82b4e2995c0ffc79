import QtQuick
import QtQuick.Layouts
import Quillet

// The checklist card of a recording's action items. It draws the items it is
// given and reports what the user does through the three callbacks; a new
// item shows only once the list it is given holds it.
SoftCard {
    id: card
    /// ActionItem values, in order: a list model (rows in `modelData`) that
    /// changes rows in place, or an array.
    property var items: []
    /// function(item): the done toggle of a row was clicked.
    property var onToggle: null
    /// function(item): the delete button of a row was clicked.
    property var onDelete: null
    /// function(text) → bool, or a promise-like of bool: add an item with the
    /// text as typed; true when it was added.
    property var onAdd: null
    property alias newItemText: composer.newItemText
    property alias adding: composer.adding
    property alias addError: composer.addError

    function submit() { composer.submit(); }

    cornerRadius: 28

    ColumnLayout {
        width: card.availableWidth
        spacing: 12

        SectionLabel { title: "Action items"; systemImage: "checklist" }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                objectName: "rows"
                model: card.items
                delegate: ActionItemRow {
                    Layout.fillWidth: true
                    toggleAction: card.onToggle
                    deleteAction: card.onDelete
                }
            }
        }

        ActionItemComposer {
            id: composer
            Layout.fillWidth: true
            addAction: card.onAdd
        }
    }
}
