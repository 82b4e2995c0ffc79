import QtQuick
import QtQuick.Templates as T
import Quillet

// A control's tool tip, made the first time the pointer comes over the
// control, not with the view that holds it.
LazyPopup {
    id: hoverTip
    /// The control the tip belongs to, and shows over.
    required property T.Control control
    /// The text, shown plain; no tip while empty.
    property string label
    /// When the tip shows (after its delay).
    property bool shown: control.hovered

    wanted: control.hovered && label !== ""
    sourceComponent: PlainToolTip {
        parent: hoverTip.control
        visible: hoverTip.shown && hoverTip.label !== ""
        delay: 600
        label: hoverTip.label
    }
}
