import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// A settings switch with its two-line label. The switch always shows `value`;
// a flip asks for the change through `toggled(on)` and the host's answer
// (the model's value) is what stays on screen.
RowLayout {
    id: toggle
    property string title
    property string detail
    property bool value
    signal toggled(bool on)

    Layout.fillWidth: true
    spacing: 12

    ToggleLabel {
        Layout.fillWidth: true
        title: toggle.title
        detail: toggle.detail
    }
    Switch {
        id: control
        objectName: "switch"
        checked: toggle.value
        Accessible.name: toggle.title
        FocusRing { cornerRadius: height / 2 }
        onToggled: {
            const on = checked;
            // Back to what the host holds; the host's answer moves it.
            checked = Qt.binding(() => toggle.value);
            toggle.toggled(on);
        }
        indicator: Rectangle {
            implicitWidth: 36
            implicitHeight: 20
            x: control.leftPadding
            y: (control.height - height) / 2
            radius: height / 2
            color: control.checked ? QuilletPalette.accent : QuilletPalette.border
            Rectangle {
                width: 16
                height: 16
                radius: 8
                y: 2
                x: control.checked ? parent.width - width - 2 : 2
                color: QuilletPalette.onAccent
                border.color: QuilletPalette.borderStrong
                border.width: 0.5
                Behavior on x { NumberAnimation { duration: Appearance.reducedMotion ? 0 : 120 } }
            }
        }
    }
}
