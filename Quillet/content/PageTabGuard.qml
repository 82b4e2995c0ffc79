import QtQuick

// A Tab stop of a page list that takes the focus only to pass it on
// (PageTabOrder): at the head or the foot of a row, or before or after all
// the rows.
Item {
    id: guard
    /// Where the focus goes on from: the rows' order decides which way.
    required property QtObject tabs
    /// The row the guard fences, null for a guard around all the rows.
    required property Item pageRow
    /// At the head of its row (or before the rows), else at its foot.
    required property bool head
    readonly property bool tabGuard: true
    activeFocusOnTab: true
    onActiveFocusChanged: if (activeFocus) tabs.guardTakes(guard)
}
