import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The foot of the action items card: a divider, the field that adds an item
// and the failure of the last add. A new item shows once the list holds it.
ColumnLayout {
    id: composer
    /// function(text) → bool, or a promise-like of bool: add an item with the
    /// text as typed; true when it was added.
    property var addAction: null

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
                composer.newItemText = "";
            else
                composer.addError = true;
            composer.adding = false;
        };
        let result;
        try {
            result = addAction ? addAction(text) : false;
        } catch (e) {
            result = false;
        }
        if (result && typeof result.then === "function")
            result.then(finish, function() { finish(false); });
        else
            finish(result);
    }

    spacing: 12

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
            // Kept whole, however long the paste.
            maximumLength: 2147483647
            placeholderText: "Add an action item…"
            placeholderTextColor: QuilletPalette.textMuted
            color: QuilletPalette.textPrimary
            font.pixelSize: QuilletTheme.fontCallout
            background: null
            leftPadding: 0
            enabled: !composer.adding
            text: composer.newItemText
            onTextEdited: composer.newItemText = text
            onAccepted: composer.submit()
            Accessible.name: "Add an action item"
        }
        AbstractButton {
            id: addButton
            objectName: "addButton"
            visible: !ContentFormat.isBlank(composer.newItemText)
            enabled: !composer.adding
            text: "Add"
            onClicked: composer.submit()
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
            FocusRing {}
        }
    }

    Text {
        objectName: "addError"
        visible: composer.addError
        text: "Couldn't add that action item. Try again."
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.danger
    }
}
