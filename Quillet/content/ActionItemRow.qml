import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One action item of the checklist: its done toggle, text, owner and due
// hint, and a delete button; what the user does goes to the two callbacks.
RowLayout {
    id: row
    required property var modelData
    /// function(item): the done toggle was clicked.
    property var toggleAction: null
    /// function(item): the delete button was clicked.
    property var deleteAction: null
    objectName: "actionItemRow"
    spacing: 10

    AbstractButton {
        objectName: "toggle"
        Layout.alignment: Qt.AlignTop
        implicitWidth: 18
        implicitHeight: 18
        Accessible.role: Accessible.CheckBox
        Accessible.checked: row.modelData.done
        Accessible.name: ContentFormat.toggleLabel(row.modelData.text, row.modelData.done)
        onClicked: if (row.toggleAction) row.toggleAction(row.modelData)
        contentItem: SymbolIcon {
            symbol: row.modelData.done ? "checkmark.circle.fill" : "circle"
            size: 18
            color: row.modelData.done ? QuilletPalette.success : QuilletPalette.textMuted
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        FocusRing { cornerRadius: height / 2 }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        LongText {
            objectName: "itemText"
            Layout.fillWidth: true
            text: row.modelData.text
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
                    text: meta.hasOwner ? PlainText.cut(row.modelData.owner, PlainText.line) : ""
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
                    text: meta.hasDue ? PlainText.cut(row.modelData.dueHint, PlainText.line) : ""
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
        Accessible.name: "Delete \"" + PlainText.cut(row.modelData.text, PlainText.line) + "\""
        onClicked: if (row.deleteAction) row.deleteAction(row.modelData)
        contentItem: SymbolIcon { symbol: "xmark"; size: 11; color: QuilletPalette.textMuted }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        FocusRing { cornerRadius: height / 2 }
    }
}
