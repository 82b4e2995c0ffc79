import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// One template in the grid: its label and its first three sections, outlined
// in the accent colour while it is the chosen one.
AbstractButton {
    id: card
    /// The TemplateOut shown.
    required property var template
    property bool isSelected: false
    signal tapped()

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    checkable: false
    Accessible.role: Accessible.Button
    Accessible.name: PlainText.cut(template.label, 500)
    FocusRing { cornerRadius: 12 }
    Accessible.selected: isSelected
    onClicked: tapped()
    Keys.onReturnPressed: tapped()

    implicitHeight: content.implicitHeight
    background: Item {}
    contentItem: Item {}

    SoftCard {
        id: content
        // Presses go to the button beneath, not to the card's own pane.
        enabled: false
        anchors.left: parent.left
        anchors.right: parent.right
        padding: 14
        cornerRadius: 28

        ColumnLayout {
            width: parent.width
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: PlainText.cut(card.template.label, PlainText.line)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: QuilletTheme.fontSubheadline
                font.weight: Font.DemiBold
                color: QuilletPalette.textPrimary
            }
            Text {
                objectName: "sectionsPreview"
                Layout.fillWidth: true
                text: card.template.sections.slice(0, 3).map(s => PlainText.cut(s, PlainText.line)).join(" · ")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: QuilletTheme.fontCaption2
                color: QuilletPalette.textMuted
            }
        }
    }
    Rectangle {
        objectName: "selectionOutline"
        anchors.fill: content
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: card.isSelected ? QuilletPalette.accent
                                      : card.visualFocus ? QuilletPalette.border : "transparent"
    }
}
