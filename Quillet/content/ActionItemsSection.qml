import QtQuick
import QtQuick.Controls.Basic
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

    property string newItemText: ""
    /// An add is being awaited.
    property bool adding: false
    /// The last add failed.
    property bool addError: false

    // Starts one add of the field's text; a blank field changes nothing.
    function submit() {
        const text = newItemText;
        if (ContentFormat.isBlank(text) || adding)
            return;
        adding = true;
        addError = false;
        const finish = function(ok) {
            if (ok === true)
                card.newItemText = "";
            else
                card.addError = true;
            card.adding = false;
        };
        let result;
        try {
            result = onAdd ? onAdd(text) : false;
        } catch (e) {
            result = false;
        }
        if (result && typeof result.then === "function")
            result.then(finish, function() { finish(false); });
        else
            finish(result);
    }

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
                delegate: RowLayout {
                    id: row
                    required property var modelData
                    objectName: "actionItemRow"
                    Layout.fillWidth: true
                    spacing: 10

                    AbstractButton {
                        objectName: "toggle"
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 18
                        implicitHeight: 18
                        Accessible.role: Accessible.CheckBox
                        Accessible.checked: row.modelData.done
                        Accessible.name: ContentFormat.toggleLabel(row.modelData.text, row.modelData.done)
                        onClicked: if (card.onToggle) card.onToggle(row.modelData)
                        contentItem: SymbolIcon {
                            symbol: row.modelData.done ? "checkmark.circle.fill" : "circle"
                            size: 18
                            color: row.modelData.done ? QuilletPalette.success : QuilletPalette.textMuted
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "itemText"
                            Layout.fillWidth: true
                            text: row.modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: QuilletTheme.fontCallout
                            font.strikeout: row.modelData.done
                            color: row.modelData.done ? QuilletPalette.textMuted : QuilletPalette.textPrimary
                        }
                        RowLayout {
                            id: meta
                            objectName: "meta"
                            readonly property bool hasOwner: row.modelData.owner !== undefined && row.modelData.owner !== null
                            readonly property bool hasDue: row.modelData.dueHint !== undefined && row.modelData.dueHint !== null
                            visible: hasOwner || hasDue
                            spacing: 8
                            RowLayout {
                                visible: meta.hasOwner
                                spacing: 3
                                SymbolIcon { symbol: "person"; size: 11; color: QuilletPalette.textMuted }
                                Text {
                                    text: meta.hasOwner ? row.modelData.owner : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: QuilletTheme.fontCaption
                                    color: QuilletPalette.textMuted
                                }
                            }
                            RowLayout {
                                visible: meta.hasDue
                                spacing: 3
                                SymbolIcon { symbol: "calendar"; size: 11; color: QuilletPalette.textMuted }
                                Text {
                                    text: meta.hasDue ? row.modelData.dueHint : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: QuilletTheme.fontCaption
                                    color: QuilletPalette.textMuted
                                }
                            }
                        }
                    }
                    AbstractButton {
                        objectName: "delete"
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 16
                        implicitHeight: 16
                        Accessible.role: Accessible.Button
                        Accessible.name: "Delete \"" + row.modelData.text + "\""
                        onClicked: if (card.onDelete) card.onDelete(row.modelData)
                        contentItem: SymbolIcon { symbol: "xmark"; size: 11; color: QuilletPalette.textMuted }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: QuilletPalette.border
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon { symbol: "plus"; size: 14; color: QuilletPalette.textMuted }
            TextField {
                id: field
                objectName: "newItemField"
                Layout.fillWidth: true
                placeholderText: "Add an action item…"
                placeholderTextColor: QuilletPalette.textMuted
                color: QuilletPalette.textPrimary
                font.pixelSize: QuilletTheme.fontCallout
                background: null
                leftPadding: 0
                enabled: !card.adding
                text: card.newItemText
                onTextEdited: card.newItemText = text
                onAccepted: card.submit()
                Accessible.name: "Add an action item"
            }
            AbstractButton {
                id: addButton
                objectName: "addButton"
                visible: !ContentFormat.isBlank(card.newItemText)
                enabled: !card.adding
                text: "Add"
                onClicked: card.submit()
                Accessible.role: Accessible.Button
                Accessible.name: text
                contentItem: Text {
                    text: addButton.text
                    font.pixelSize: QuilletTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: QuilletPalette.accent
                    opacity: addButton.enabled ? 1 : 0.5
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }

        Text {
            objectName: "addError"
            visible: card.addError
            text: "Couldn't add that action item. Try again."
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.danger
        }
    }
}
