import QtQuick
import QtQuick.Window
import Quillet

// A tool tip in a little window of its own, for controls in a window too small
// to hold one (the recording window): a tip drawn inside such a window lies
// over the very control it tells of and takes its click. This one shows below
// its control, past the window's edge if need be, and lets the pointer through.
// The text is plain text, cut before layout.
Window {
    id: tip
    /// The control the tip tells of.
    property Item target
    property string label
    /// Whether the tip is wanted (the pointer rests on the control).
    property bool shown: false

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowTransparentForInput | Qt.WindowDoesNotAcceptFocus
    width: Math.ceil(text.implicitWidth) + 16
    height: Math.ceil(text.implicitHeight) + 10
    color: QuilletPalette.surfaceRaised

    function place() {
        if (!shown || label === "" || !target || !target.Window.window || !target.Window.window.visible) {
            hide();
            return;
        }
        const below = target.mapToGlobal(target.width / 2, target.height + 8);
        x = Math.round(below.x - width / 2);
        y = Math.round(below.y);
        show();
    }
    onShownChanged: place()
    onLabelChanged: if (visible) place()

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: QuilletPalette.border
        border.width: 1
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: PlainText.cut(tip.label, 2000)
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: QuilletPalette.textPrimary
    }
}
