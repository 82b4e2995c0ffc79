import QtQuick
import QtQuick.Controls.Basic
import Quillet

// The round record/stop button: an accent circle with a microphone, or while
// recording a stop square on the recording colour inside a ring that pulses
// and widens with the input level. It only reports clicks: a plain button,
// drawn the same while it is pressed.
AbstractButton {
    id: button
    property bool isRecording: false
    /// Input level, 0 to 1.
    property real level: 0
    property real diameter: 84
    readonly property bool reducedMotion: Appearance.reducedMotion
    readonly property real ringSide: diameter + 18 + 30 * Math.max(0, Math.min(1, level))

    implicitWidth: diameter + 48
    implicitHeight: diameter + 48
    Accessible.role: Accessible.Button
    Accessible.name: isRecording ? "Stop recording" : "Start recording"
    FocusRing { cornerRadius: button.height / 2 }

    // The ring swings between its two ends; still (at the pulsed end) with reduced motion.
    property real swing: 1
    SequentialAnimation on swing {
        running: button.isRecording && !button.reducedMotion
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0; duration: 1000; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0; to: 1; duration: 1000; easing.type: Easing.InOutQuad }
    }

    contentItem: Item {
        Rectangle {
            objectName: "pulseRing"
            visible: button.isRecording
            anchors.centerIn: parent
            width: button.ringSide
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 4
            border.color: Qt.rgba(QuilletPalette.recordPulse.r, QuilletPalette.recordPulse.g,
                                  QuilletPalette.recordPulse.b, 0.35)
            readonly property real t: button.reducedMotion ? 1 : button.swing
            scale: 0.96 + (1.08 - 0.96) * t
            opacity: 0.6 + (0.25 - 0.6) * t
        }
        ShadowBox {
            anchors.centerIn: parent
            width: button.diameter
            height: width
            cornerRadius: width / 2
            shadowColor: Qt.rgba(body.color.r, body.color.g, body.color.b, 0.4)
            blur: 12
            offsetY: 4
        }
        Rectangle {
            id: body
            objectName: "body"
            anchors.centerIn: parent
            width: button.diameter
            height: width
            radius: width / 2
            color: button.isRecording ? QuilletPalette.recordPulse : QuilletPalette.accent
        }
        Rectangle {
            objectName: "stopSquare"
            visible: button.isRecording
            anchors.centerIn: parent
            width: 0.34 * button.diameter
            height: width
            radius: 6
            color: QuilletPalette.onAccent
        }
        SymbolIcon {
            objectName: "micGlyph"
            visible: !button.isRecording
            anchors.centerIn: parent
            symbol: "mic.fill"
            size: 0.36 * button.diameter
            color: QuilletPalette.onAccent
        }
    }
    background: null
}
