import QtQuick

// A click on a page away from its controls gives the page the keyboard, as a
// click in a document does: the keys then move this page, not a list or field
// elsewhere in the window. The cards take the presses on them, so the click
// is watched from above the rows by a handler that only looks on: a control
// that the press gave the focus (a field, a button) keeps it, as does a field
// clicked again, and a flick is not a click. Laid over the page list.
Item {
    id: watch
    required property ListView view
    required property PageTabOrder tabs
    anchors.fill: parent
    z: 1

    function takeKeysFromClick(focusedAtPress, scenePoint) {
        const focused = view.Window.activeFocusItem;
        // The click gave the focus somewhere (a control, a dialog it opened).
        if (focused !== focusedAtPress)
            return;
        if (focused && focused !== view && tabs.holds(view, focused)) {
            const at = focused.mapFromItem(null, scenePoint.x, scenePoint.y);
            if (focused.contains(at))
                return;
        }
        view.forceActiveFocus(Qt.MouseFocusReason);
    }

    PointHandler {
        property Item focusedAtPress: null
        property point pressedAt
        property bool moved: false
        onActiveChanged: {
            if (active) {
                focusedAtPress = watch.view.Window.activeFocusItem;
                pressedAt = point.scenePosition;
                moved = false;
            } else if (!moved && !watch.view.dragging) {
                watch.takeKeysFromClick(focusedAtPress, pressedAt);
            }
            if (!active)
                focusedAtPress = null;
        }
        onPointChanged: {
            if (active && !moved) {
                const d = Qt.styleHints.startDragDistance;
                moved = Math.abs(point.scenePosition.x - pressedAt.x) > d
                        || Math.abs(point.scenePosition.y - pressedAt.y) > d;
            }
        }
    }
}
