import QtQuick
import QtQuick.Layouts
import Quillet

// The summary's cards, from the page model's loaded summary: summary,
// outline, action items (the model's working copy), key dates, keywords and
// tags. Sections without content are left out.
ColumnLayout {
    id: group
    required property RecordingDetailModel model
    /// Finds the content views of the build.
    required property RecordingDetailPage detailPage
    readonly property var summary: model.summary

    spacing: 18

    SectionLoader {
        file: "SummarySection.qml"
        shown: !!group.summary
        onLoaded: item.summary = Qt.binding(() => group.summary)
    }
    SectionLoader {
        file: "OutlineSection.qml"
        shown: !!group.summary && group.summary.blocks.outline.length > 0
        onLoaded: item.sections = Qt.binding(() => group.summary ? group.summary.blocks.outline : [])
    }
    SectionLoader {
        file: "ActionItemsSection.qml"
        shown: !!group.summary
        onLoaded: {
            item.items = Qt.binding(() => group.model.actionItems);
            item.toggleRequested.connect(id => group.model.toggleActionItemLater(id));
            item.deleteRequested.connect(id => group.model.deleteActionItemLater(id));
            item.addRequested.connect((text, done) => group.model.addActionItemLater(text, done));
        }
    }
    SectionLoader {
        file: "KeyDatesSection.qml"
        shown: !!group.summary && group.summary.keyDates.length > 0
        onLoaded: {
            item.dates = Qt.binding(() => group.summary ? group.summary.keyDates : []);
            item.addToCalendarRequested.connect(() => group.model.openCalendarRemindersLater());
        }
    }
    SectionLoader {
        file: "KeywordsSection.qml"
        shown: !!group.summary && group.summary.blocks.keywords.length > 0
        onLoaded: item.keywords = Qt.binding(() => group.summary ? group.summary.blocks.keywords : [])
    }
    SectionLoader {
        file: "TagsSection.qml"
        shown: !!group.summary && group.summary.tags.length > 0
        onLoaded: item.tags = Qt.binding(() => group.summary ? group.summary.tags : [])
    }

    component SectionLoader: Loader {
        property string file
        property bool shown
        Layout.fillWidth: true
        visible: shown
        active: shown && source.toString() !== ""
        source: group.detailPage.viewUrl("content/" + file)
    }
}
