import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// A quick recording is running: its state, elapsed time, pause and stop.
BannerFrame {
    id: banner
    property bool paused: false
    property string notice: ""
    property string systemAudioTarget: ""
    property string useCaseLabel: ""
    property real elapsed: 0
    property bool reduceMotion: false
    signal togglePause()
    signal stop()

    readonly property bool hasNotice: notice !== ""
    readonly property string title: hasNotice ? "Microphone capture stopped"
                                  : paused ? "Recording paused" : "Recording…"
    // The target is another application's name: cut before layout.
    readonly property string subtitle: hasNotice ? notice
                                     : systemAudioTarget !== ""
                                       ? "Capturing " + PlainText.cut(systemAudioTarget, PlainText.line) + " + your mic"
                                       : useCaseLabel
    readonly property string pauseHint: paused ? "Resume" : "Pause"
    readonly property string pauseName: paused ? "Resume recording" : "Pause recording"
    // Set once the dot is on screen; starts the pulse.
    property bool pulse: false
    readonly property real dotOpacity: paused ? 0.5 : pulse ? 1.0 : 0.6
    // The pulse runs only if it began while recording with motion allowed: a
    // banner that came up paused keeps a still dot, also after a resume.
    property bool pulsing: false
    onPulseChanged: {
        pulsing = pulse && !paused && !reduceMotion;
        swing = pulse ? 1 : 0;
    }
    // 0 is the small dim dot, 1 the large bright one.
    property real swing: 0
    // The strip keeps this banner between recordings: hidden, it starts over,
    // so the next recording's dot decides its pulse for itself.
    onVisibleChanged: if (!visible) pulse = false

    tint: hasNotice ? Qt.rgba(QuilletPalette.danger.r, QuilletPalette.danger.g, QuilletPalette.danger.b, 0.08)
                    : Qt.rgba(QuilletPalette.recordPulse.r, QuilletPalette.recordPulse.g, QuilletPalette.recordPulse.b, 0.08)

    Item {
        implicitWidth: 16
        implicitHeight: 16
        SymbolIcon {
            anchors.centerIn: parent
            visible: banner.hasNotice
            symbol: "exclamationmark.triangle.fill"
            size: 16
            color: QuilletPalette.danger
        }
        Rectangle {
            id: dot
            objectName: "dot"
            visible: !banner.hasNotice
            anchors.centerIn: parent
            width: 9
            height: 9
            radius: 4.5
            color: QuilletPalette.recordPulse
            scale: 0.85 + 0.3 * banner.swing
            opacity: banner.paused ? 0.5 : 0.6 + 0.4 * banner.swing
            Component.onCompleted: if (visible) banner.pulse = true
            onVisibleChanged: if (visible) banner.pulse = true

            SequentialAnimation {
                objectName: "pulseAnimation"
                running: banner.pulsing && !banner.paused && !banner.reduceMotion && dot.visible
                loops: Animation.Infinite
                NumberAnimation { target: banner; property: "swing"; from: 1; to: 0; duration: 1000; easing.type: Easing.InOutQuad }
                NumberAnimation { target: banner; property: "swing"; from: 0; to: 1; duration: 1000; easing.type: Easing.InOutQuad }
                onRunningChanged: if (!running) banner.swing = banner.pulse ? 1 : 0
            }
        }
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Text {
            objectName: "title"
            text: PlainText.cut(banner.title, 500)
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontSubheadline
            font.weight: Font.DemiBold
            color: banner.hasNotice ? QuilletPalette.danger : QuilletPalette.textPrimary
        }
        Text {
            objectName: "subtitle"
            Layout.fillWidth: true
            text: banner.subtitle
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.textSecondary
        }
    }
    TimeLabel {
        objectName: "elapsed"
        text: Format.duration(banner.elapsed)
        font.pixelSize: QuilletTheme.fontBody
        font.weight: Font.DemiBold
        color: QuilletPalette.recordPulse
    }
    ToolButton {
        objectName: "pauseButton"
        implicitWidth: 28
        implicitHeight: 28
        hoverEnabled: true
        PlainToolTip { visible: parent.hovered; label: banner.pauseHint }
        Accessible.name: banner.pauseName
        contentItem: SymbolIcon {
            symbol: banner.paused ? "play.fill" : "pause.fill"
            size: 14
            color: QuilletPalette.textSecondary
        }
        background: Item {}
        onClicked: banner.togglePause()
    }
    QuilletPrimaryButton {
        objectName: "stopButton"
        text: "Stop"
        symbol: "stop.circle.fill"
        tint: QuilletPalette.recordPulse
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5
        font.pixelSize: QuilletTheme.fontCaption
        onClicked: banner.stop()
    }
}
