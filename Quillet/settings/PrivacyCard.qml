import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The Privacy card: how long recordings are kept, and the memory and sharing
// switches, once the service's settings are in (a spinner until then, a line
// if they could not be read).
SettingsCard {
    id: card
    required property SettingsModel privacy

    objectName: "privacyCard"
    title: "Privacy"
    systemImage: "hand.raised"
    contentSpacing: 14

    ColumnLayout {
        visible: card.privacy.hasPrivacy
        Layout.fillWidth: true
        spacing: 14
        ColumnLayout {
            spacing: 6
            Text {
                text: "Retention"
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCallout
                font.weight: Font.Medium
                color: QuilletPalette.textPrimary
            }
            ComboBox {
                id: retention
                objectName: "retentionPicker"
                Layout.preferredWidth: 260
                model: card.privacy.retentionOptions
                textRole: "label"
                valueRole: "id"
                currentIndex: card.privacy.retentionIndex
                displayText: currentIndex >= 0 ? currentText : ""
                Accessible.name: "Retention"
                font.pixelSize: QuilletTheme.fontCallout
                contentItem: Text {
                    leftPadding: 12
                    text: retention.displayText
                    textFormat: Text.PlainText
                    font: retention.font
                    color: QuilletPalette.accent
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    implicitHeight: 32
                    radius: QuilletTheme.radiusMd
                    color: retention.down ? QuilletPalette.surfaceMuted : QuilletPalette.surfaceRaised
                    border.color: retention.activeFocus ? QuilletPalette.accent : QuilletPalette.border
                }
                FocusRing { cornerRadius: QuilletTheme.radiusMd }
                // The menu's entries in the palette's colours: the stock highlight
                // draws white text on a pale row in the light scheme.
                delegate: ItemDelegate {
                    id: retentionEntry
                    required property var modelData
                    required property int index
                    width: ListView.view ? ListView.view.width : implicitWidth
                    highlighted: retention.highlightedIndex === index
                    contentItem: Text {
                        text: retentionEntry.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontCallout
                        font.weight: retention.currentIndex === retentionEntry.index ? Font.DemiBold
                                                                                     : Font.Normal
                        color: QuilletPalette.textPrimary
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        visible: retentionEntry.highlighted || retentionEntry.down
                        color: QuilletPalette.surfaceMuted
                    }
                }
                onActivated: index => {
                    const id = card.privacy.retentionOptions[index].id;
                    currentIndex = Qt.binding(() => card.privacy.retentionIndex);
                    card.privacy.saveRetentionLater(id);
                }
            }
        }
        Divider {}
        SettingsToggle {
            objectName: "memoryToggle"
            title: "Searchable memory"
            detail: "Index transcripts so Ask Memory can search them."
            value: card.privacy.hasPrivacy && card.privacy.privacy.memoryIndexingEnabled
            onToggled: on => card.privacy.saveMemoryIndexingLater(on)
        }
        SettingsToggle {
            objectName: "sharingToggle"
            title: "Allow sharing"
            detail: "Let you create share links for recordings."
            value: card.privacy.hasPrivacy && card.privacy.privacy.sharingEnabled
            onToggled: on => card.privacy.saveSharingLater(on)
        }
    }
    Spinner {
        objectName: "privacySpinner"
        visible: !card.privacy.hasPrivacy && card.privacy.isLoading
        color: QuilletPalette.textSecondary
    }
    Text {
        objectName: "privacyFailed"
        visible: !card.privacy.hasPrivacy && !card.privacy.isLoading
        text: "Couldn't load privacy settings."
        textFormat: Text.PlainText
        color: QuilletPalette.textMuted
    }
}
