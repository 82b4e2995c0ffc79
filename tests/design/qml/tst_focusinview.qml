import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quillet

// FocusInView: the page follows the keyboard's focus, and stays put under a click.
Item {
    id: root
    width: 400
    height: 400

    Component {
        id: pageComponent
        Item {
            property alias flick: flick
            property alias buttons: buttons
            property alias outside: outside
            property alias follower: follower
            property alias grower: grower
            property int clicks: 0
            width: 400
            height: 400
            Flickable {
                id: flick
                width: 300
                height: 200
                contentWidth: width
                contentHeight: column.height
                clip: true
                Column {
                    id: column
                    // Room a card above takes when it grows.
                    Item {
                        id: grower
                        width: 10
                        height: 0
                    }
                    Repeater {
                        id: buttons
                        model: 10
                        Button {
                            width: 200
                            height: 60
                            text: "Button " + index
                            onClicked: clicks += 1
                        }
                    }
                }
            }
            Button {
                id: outside
                x: 310
                text: "Outside"
            }
            FocusInView {
                id: follower
                flickable: flick
            }
        }
    }

    TestCase {
        name: "FocusInView"
        when: windowShown

        // Tab down the page moves it as little as shows the control with
        // its margin; Shift+Tab back up moves it up again.
        function test_followsTheKeyboard() {
            const page = createTemporaryObject(pageComponent, root);
            const flick = page.flick;
            const margin = page.follower.margin;
            compare(flick.contentY, 0);
            page.buttons.itemAt(2).forceActiveFocus(Qt.TabFocusReason);
            // Its foot (180) and the margin below it at the page's foot.
            compare(flick.contentY, 180 + margin - 200);
            page.buttons.itemAt(9).forceActiveFocus(Qt.TabFocusReason);
            // No further than the page's end.
            compare(flick.contentY, 600 - 200);
            page.buttons.itemAt(4).forceActiveFocus(Qt.BacktabFocusReason);
            compare(flick.contentY, 240 - margin);
            // A control already on view leaves the page where it is.
            page.buttons.itemAt(5).forceActiveFocus(Qt.TabFocusReason);
            compare(flick.contentY, 240 - margin);
            page.buttons.itemAt(0).forceActiveFocus(Qt.BacktabFocusReason);
            compare(flick.contentY, 0);
        }

        // A control the keys reach just as the page above it grows is shown
        // where the page has laid it out, not where it stood before.
        function test_followsTheControlToItsNewPlace() {
            const page = createTemporaryObject(pageComponent, root);
            const flick = page.flick;
            const button = page.buttons.itemAt(3);
            page.grower.height = 300;
            button.forceActiveFocus(Qt.TabFocusReason);
            tryCompare(button, "y", 480);
            tryCompare(flick, "contentY", 480 + 60 + page.follower.margin - 200);
        }

        // A press on a control half out of view keeps the page still: moved
        // under the pointer, it would take the control away from the release.
        function test_clickKeepsThePageStill() {
            const page = createTemporaryObject(pageComponent, root);
            const flick = page.flick;
            const low = page.buttons.itemAt(3);
            // Its upper 20 px show at the page's foot.
            compare(low.mapToItem(flick, 0, 0).y, 180);
            mouseClick(low, low.width / 2, 10);
            verify(low.activeFocus);
            compare(page.clicks, 1);
            compare(flick.contentY, 0);
        }

        // A control outside the page takes the focus: the page stays.
        function test_outsideLeavesThePage() {
            const page = createTemporaryObject(pageComponent, root);
            page.flick.contentY = 100;
            page.outside.forceActiveFocus(Qt.TabFocusReason);
            verify(page.outside.activeFocus);
            compare(page.flick.contentY, 100);
        }
    }
}
