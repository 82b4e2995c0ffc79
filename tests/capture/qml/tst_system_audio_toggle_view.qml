import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 400
    height: 400

    Component {
        id: toggleComponent
        SystemAudioToggle {}
    }

    // Items and what they hold besides (a button's menu).
    function findChild(item, name) {
        if (item.objectName === name)
            return item;
        const inside = item.data !== undefined ? item.data : item.children;
        for (let i = 0; inside && i < inside.length; ++i) {
            const found = findChild(inside[i], name);
            if (found)
                return found;
        }
        return null;
    }

    // The shown entries of an open menu.
    function entries(menu) {
        const out = [];
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i);
            if (item && item.visible && item.height > 0)
                out.push(item);
        }
        return out;
    }

    TestCase {
        name: "SystemAudioToggleView"
        when: windowShown

        function cleanup() {
            pickerFixture.forget();
        }

        // The row invites the user to include an application; its menu lists
        // the running ones, or says that there is none to offer. Choosing one
        // keeps it in the settings and names it in the row.
        function test_rowAndEmptyList_data() {
            return [
                { tag: "no application", running: [] },
                { tag: "a meeting application", running: ["Zoom"] },
            ];
        }

        function test_rowAndEmptyList(data) {
            const toggle = createTemporaryObject(toggleComponent, root, {
                preferences: pickerFixture.preferences, model: pickerFixture.makeModel(data.running) });
            verify(toggle);
            const rowTitle = findChild(toggle, "rowTitle");
            compare(rowTitle.text, "Include system audio (Teams, Zoom, etc.)");
            const menuRow = findChild(toggle, "menuRow");
            verify(menuRow.visible);
            verify(!findChild(toggle, "requestRow").visible);
            verify(!findChild(toggle, "settingsNotice").visible);
            tryCompare(toggle.model, "isLoadingTargets", false);

            mouseClick(menuRow);
            const menu = findChild(toggle, "appMenu");
            tryVerify(() => menu.opened);
            tryCompare(toggle.model, "isLoadingTargets", false);
            let emptyLine = null;
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i).objectName === "emptyLine")
                    emptyLine = menu.itemAt(i);
            }
            verify(emptyLine);
            // Labels of another application, else the entry's own text; "" for a separator.
            const shown = () => entries(menu).map(e => e.label ? e.label : (e.text ? e.text : ""));
            if (data.running.length === 0) {
                tryVerify(() => emptyLine.visible && emptyLine.height > 0);
                compare(shown(), ["No apps found — open your meeting app first.", "", "Refresh app list"]);
                menu.close();
            } else {
                tryVerify(() => shown().indexOf("Zoom") >= 0);
                verify(!emptyLine.visible);
                compare(shown(), ["Running Now", "Zoom", "", "Refresh app list"]);
                // The list read again as the menu opened has placed its entries.
                waitForItemPolished(menu.contentItem);
                const header = entries(menu)[0];
                const zoom = entries(menu).find(e => e.label === "Zoom");
                tryVerify(() => zoom.mapToItem(null, 0, 0).y >= header.mapToItem(null, 0, header.height).y);
                mouseClick(zoom);
                tryVerify(() => !menu.visible);
                compare(rowTitle.text, "Zoom");
                compare(pickerFixture.chosenApplication(), "Zoom");
            }

            toggle.disabled = true;
            verify(!menuRow.enabled);
        }

        // The switch's knob is a white circle on a shadow of black at a
        // quarter opacity, one point soft and half a point down, unbordered.
        function test_switchKnob() {
            const toggle = createTemporaryObject(toggleComponent, root, {
                preferences: pickerFixture.preferences, model: pickerFixture.makeModel([]) });
            verify(toggle);
            const knob = findChild(toggle, "switchKnob");
            const shadow = findChild(toggle, "switchKnobShadow");
            verify(knob);
            verify(shadow);
            compare(knob.border.width, 0);
            compare(Qt.colorEqual(knob.color, "white"), true);
            compare(knob.width, 12);
            compare(shadow.width, knob.width);
            fuzzyCompare(shadow.shadowColor.a, 0.25, 0.005);
            compare(shadow.blur, 1);
            compare(shadow.offsetX, 0);
            compare(shadow.offsetY, 0.5);
        }
    }
}
