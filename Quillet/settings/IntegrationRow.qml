import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One integration: title, help line, its fields, Save (whose label shows the
// last outcome) and, while the service holds it, Disconnect.
ColumnLayout {
    id: row
    required property IntegrationsModel model
    required property string kind
    property string title
    property string help
    default property alias fields: fieldColumn.data

    readonly property bool saving: row.model.saving === row.kind
    readonly property bool connected: row.model.connectedKinds.indexOf(row.kind) >= 0

    Layout.fillWidth: true
    spacing: 8

    Text {
        text: row.title
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCallout
        font.weight: Font.Medium
        color: QuilletPalette.textPrimary
    }
    Text {
        Layout.fillWidth: true
        text: row.help
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.textMuted
    }
    ColumnLayout {
        id: fieldColumn
        Layout.fillWidth: true
        spacing: 8
    }
    RowLayout {
        spacing: 10
        QuilletSecondaryButton {
            objectName: row.kind + "Save"
            enabled: row.model.saveableKinds.indexOf(row.kind) >= 0
            text: row.model.status[row.kind] || "Save"
            // While saving the spinner stands in for the label; the button keeps its width.
            contentItem.opacity: row.saving ? 0 : 1
            Accessible.name: row.saving ? "Saving" : text
            onClicked: row.model.saveLater(row.kind)
            Spinner {
                anchors.centerIn: parent
                visible: row.saving
                color: QuilletPalette.textSecondary
            }
        }
        Button {
            objectName: row.kind + "Disconnect"
            visible: row.connected
            enabled: row.model.saving === ""
            flat: true
            text: "Disconnect"
            onClicked: row.model.disconnectLater(row.kind)
            contentItem: Text {
                text: parent.text
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.danger
                opacity: parent.enabled ? 1 : 0.5
            }
            background: Item {}
        }
    }
}
