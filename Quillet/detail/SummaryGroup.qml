import QtQuick
import QtQuick.Layouts
import Quillet

// The summary's cards, from the page model's loaded summary: summary,
// outline, action items (the model's working copy), key dates, keywords and
// tags. Sections without content are left out.
ColumnLayout {
    id: group
    required property RecordingDetailModel model
    readonly property var summary: model.summary

    spacing: 18

    SummarySection {
        objectName: "summarySection"
        Layout.fillWidth: true
        summary: group.summary
    }
    OutlineSection {
        objectName: "outlineSection"
        Layout.fillWidth: true
        visible: !!group.summary && group.summary.blocks.outline.length > 0
        sections: group.summary ? group.summary.blocks.outline : []
    }
    ActionItemsSection {
        objectName: "actionItemsSection"
        Layout.fillWidth: true
        items: group.model.actionItemRows
        // Callback properties, so set here rather than read as signal handlers.
        Component.onCompleted: {
            onToggle = item => group.model.toggleActionItemLater(item.id);
            onDelete = item => group.model.deleteActionItemLater(item.id);
            onAdd = text => new Promise(resolve => group.model.addActionItemLater(text, resolve));
        }
    }
    KeyDatesSection {
        objectName: "keyDatesSection"
        Layout.fillWidth: true
        visible: !!group.summary && group.summary.keyDates.length > 0
        dates: group.summary ? group.summary.keyDates : []
        Component.onCompleted: onAddToCalendar = () => new Promise(resolve => group.model.openCalendarRemindersLater(resolve))
    }
    KeywordsSection {
        objectName: "keywordsSection"
        Layout.fillWidth: true
        visible: !!group.summary && group.summary.blocks.keywords.length > 0
        keywords: group.summary ? group.summary.blocks.keywords : []
    }
    TagsSection {
        objectName: "tagsSection"
        Layout.fillWidth: true
        visible: !!group.summary && group.summary.tags.length > 0
        tags: group.summary ? group.summary.tags : []
    }
}
