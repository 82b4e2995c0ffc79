import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 400
    height: 400

    Component { id: emptyComponent; EmptyLibraryState { width: 340; height: 300 } }
    Component { id: cardComponent; RecordingCardRow { width: 340 } }
    Component { id: pickerComponent; UseCaseMenuPicker {} }

    function findNamed(item, name) {
        if (item.objectName === name)
            return item;
        const children = item.children ? item.children : [];
        for (let i = 0; i < children.length; ++i) {
            const found = findNamed(children[i], name);
            if (found)
                return found;
        }
        if (item.contentItem && item.contentItem !== item) {
            const found = findNamed(item.contentItem, name);
            if (found)
                return found;
        }
        return null;
    }

    TestCase {
        name: "EmptyLibraryState"
        when: windowShown

        function test_variants_data() {
            return [
                { tag: "filter", hasFilter: true, heading: "No matches", body: "Try a different search or filter." },
                { tag: "empty", hasFilter: false, heading: "No recordings yet",
                  body: "Click New Recording in the sidebar to capture your first recording." }
            ];
        }
        function test_variants(data) {
            const view = createTemporaryObject(emptyComponent, root, { hasFilter: data.hasFilter });
            compare(findNamed(view, "heading").text, data.heading);
            compare(findNamed(view, "body").text, data.body);
        }
    }

    TestCase {
        name: "RecordingCardRow"
        when: windowShown

        function test_detailLine_data() {
            return [
                { tag: "with duration", duration: "1:35", expected: "Meeting  ·  2 hours ago  ·  1:35" },
                { tag: "no duration", duration: "", expected: "Meeting  ·  2 hours ago" }
            ];
        }
        function test_detailLine(data) {
            const card = createTemporaryObject(cardComponent, root, {
                title: "Standup", useCaseLabel: "Meeting", useCaseIcon: "person.2.fill",
                dateText: "2 hours ago", durationText: data.duration, status: "ready"
            });
            compare(findNamed(card, "details").text, data.expected);
        }
        // The narrowest card with the longest texts still shows the whole
        // duration inside the card, after the date.
        function test_durationAlwaysShown() {
            const card = createTemporaryObject(cardComponent, root, {
                title: "Quarterly planning with the whole team", useCaseLabel: "Service Call",
                useCaseIcon: "person.2.fill", dateText: "Feb 24, 2026 at 3:05 PM",
                durationText: "1:05:05", status: "summarizing"
            });
            waitForRendering(card);
            const duration = findNamed(card, "durationText");
            const date = findNamed(card, "dateText");
            verify(duration.visible);
            compare(duration.text, "1:05:05");
            verify(!duration.truncated);
            verify(duration.width >= duration.implicitWidth - 0.5);
            const right = duration.mapToItem(card, duration.width, 0).x;
            verify(right <= card.width - 12 + 0.5, "duration ends at " + right);
            verify(date.mapToItem(card, date.width, 0).x <= duration.mapToItem(card, 0, 0).x);
            verify(date.width > 0);
        }
        // At the list's usual width the whole line shows: the status pill
        // stands beside the title, not beside the line.
        function test_wholeLineAtListWidth() {
            const card = createTemporaryObject(cardComponent, root, {
                width: 316, title: "Weekly product sync", useCaseLabel: "Meeting",
                useCaseIcon: "person.2.fill", dateText: "2 hours ago", durationText: "32:30",
                status: "transcribing"
            });
            waitForRendering(card);
            for (const name of ["useCaseText", "dateText", "durationText"])
                verify(!findNamed(card, name).truncated, name);
        }
        // A title written right to left keeps its own direction in a row
        // that stays left to right: it starts where the line under it does.
        function test_hebrewTitleStartsWithItsLine() {
            const card = createTemporaryObject(cardComponent, root, {
                title: "\u05E1\u05D9\u05DB\u05D5\u05DD \u05D4\u05E4\u05D2\u05D9\u05E9\u05D4",
                useCaseLabel: "Meeting", useCaseIcon: "person.2.fill", dateText: "2 hours ago",
                durationText: "1:35", status: "ready"
            });
            waitForRendering(card);
            const title = findNamed(card, "title");
            const shown = Math.min(title.contentWidth, title.width);
            const align = title.effectiveHorizontalAlignment;
            const offset = align === Text.AlignRight ? title.width - shown
                         : align === Text.AlignHCenter ? (title.width - shown) / 2 : 0;
            const titleLeft = title.mapToItem(card, offset, 0).x;
            const lineLeft = findNamed(card, "details").mapToItem(card, 0, 0).x;
            verify(Math.abs(titleLeft - lineLeft) <= 2, "title at " + titleLeft + ", its line at " + lineLeft);
        }
        function test_selectedLook() {
            const plain = createTemporaryObject(cardComponent, root, { title: "A" });
            const selected = createTemporaryObject(cardComponent, root, { title: "A", isSelected: true });
            compare(plain.color, QuilletPalette.surface);
            compare(plain.border.width, 1);
            compare(selected.color, QuilletPalette.accentSoft);
            compare(selected.border.color, QuilletPalette.accent);
            compare(selected.border.width, 1.5);
        }
    }

    TestCase {
        name: "UseCaseMenuPicker"
        when: windowShown

        SignalSpy { id: pickedSpy; signalName: "picked" }

        function test_labelFollowsSelection_data() {
            return [
                { tag: "doctor", selection: "doctor", label: "Doctor Visit" },
                { tag: "general", selection: "general", label: "General" },
                { tag: "service", selection: "service", label: "Service Call" }
            ];
        }
        function test_labelFollowsSelection(data) {
            const picker = createTemporaryObject(pickerComponent, root, { selection: data.selection });
            compare(findNamed(picker, "label").text, data.label);
        }
        function test_menuListsAllKindsInOrder() {
            const picker = createTemporaryObject(pickerComponent, root, { selection: "doctor" });
            pickedSpy.target = picker;
            pickedSpy.clear();
            mouseClick(picker);
            const menu = picker.menu;
            tryVerify(() => menu.opened);
            const labels = [];
            for (let i = 0; i < menu.count; ++i)
                labels.push(menu.itemAt(i).label);
            compare(labels, ["Meeting", "Class", "Doctor Visit", "Service Call", "Interview", "Voice Idea",
                             "Podcast", "Webinar", "Family", "Project", "General"]);
            menu.itemAt(3).triggered();
            compare(pickedSpy.count, 1);
            compare(pickedSpy.signalArguments[0][0], "service");
        }
        function test_disabledDoesNotOpen() {
            const picker = createTemporaryObject(pickerComponent, root, { selection: "doctor", enabled: false });
            mouseClick(picker);
            wait(50);
            // Made on the first click that opens it: none here.
            compare(picker.menu, null);
        }
    }
}
