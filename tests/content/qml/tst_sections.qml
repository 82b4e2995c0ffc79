import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 600
    height: 800

    Component { id: summaryComponent; SummarySection { width: 500 } }
    Component { id: outlineComponent; OutlineSection { width: 500 } }
    Component { id: keyDatesComponent; KeyDatesSection { width: 500 } }
    Component { id: keywordsComponent; KeywordsSection { width: 500 } }
    Component { id: tagsComponent; TagsSection { width: 500 } }
    Component { id: actionsComponent; ActionItemsSection { width: 500 } }

    function findAll(item, name, out) {
        if (item.objectName === name)
            out.push(item);
        for (let i = 0; i < item.children.length; ++i)
            findAll(item.children[i], name, out);
        if (item.contentItem && item.contentItem !== item && item.children.indexOf(item.contentItem) < 0)
            findAll(item.contentItem, name, out);
        return out;
    }
    function find(item, name) {
        const all = findAll(item, name, []);
        return all.length > 0 ? all[0] : null;
    }
    function texts(item, out) {
        if (item.visible === false)
            return out;
        if (item.text !== undefined && typeof item.text === "string" && item.text !== "" && item.font !== undefined)
            out.push(item.text);
        for (let i = 0; i < item.children.length; ++i)
            texts(item.children[i], out);
        return out;
    }

    function summary(shortText, detailed, sentiment) {
        return { shortSummary: shortText, detailedSummary: detailed, keyDates: [], tags: [],
                 blocks: { outline: [], keywords: [], sentiment: sentiment } };
    }

    TestCase {
        name: "Sections"
        when: windowShown

        function test_everyCardLoads() {
            for (const c of [summaryComponent, outlineComponent, keyDatesComponent, keywordsComponent,
                             tagsComponent, actionsComponent]) {
                const card = createTemporaryObject(c, root);
                verify(card, "card created");
            }
        }
    }
}
