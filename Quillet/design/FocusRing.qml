import QtQuick
import Quillet

// The keyboard focus ring of every control: an accent outline just outside
// its parent, drawn while the parent has the focus from the keyboard (a
// control's `visualFocus`; for a plain item, its active focus). Put one inside
// any control that Tab reaches; `radius` follows the control's corners.
Rectangle {
    /// Whether the ring is drawn; the parent's keyboard focus by default.
    property bool shown: parent ? (parent.visualFocus !== undefined ? parent.visualFocus : parent.activeFocus) : false
    /// The parent's corner radius; the ring's own grows by the gap.
    property real cornerRadius: QuilletTheme.radiusSm
    /// How far outside the parent the ring stands; 0 draws it just inside
    /// (a list's row, where the list clips).
    property real gap: 3

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -gap
    radius: cornerRadius + gap
    color: "transparent"
    border.width: 2
    border.color: QuilletPalette.accent
    visible: shown
    z: 100
}
