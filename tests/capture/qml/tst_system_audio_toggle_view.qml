import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: toggleComponent
        SystemAudioToggle { preferences: QtObject {} }
    }

    function findChild(item, name) {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    TestCase {
        name: "SystemAudioToggleView"
        when: windowShown

        function test_rowAndEmptyList() {
            const toggle = createTemporaryObject(toggleComponent, root);
            verify(toggle);
            compare(findChild(toggle, "rowTitle").text, "Include system audio (Teams, Zoom, etc.)");
            verify(findChild(toggle, "menuRow").visible);
            verify(!findChild(toggle, "requestRow").visible);
            verify(!findChild(toggle, "settingsNotice").visible);
            tryCompare(toggle.model, "isLoadingTargets", false);
            toggle.disabled = true;
            verify(!findChild(toggle, "menuRow").enabled);
        }
    }
}
