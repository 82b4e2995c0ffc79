import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The floating recording window's content: a status dot, a level meter (or a
// warning), the elapsed time, and pause/resume and stop buttons.
Item {
    id: hud
    required property RecordingHUDModel hudModel
    property int barCount: 5
    readonly property bool reducedMotion: Appearance.reducedMotion
    readonly property bool warning: hudModel.captureFailureNotice !== ""

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    // Holds the keys once the panel has the focus; Tab goes on to the buttons.
    focus: true
    Accessible.role: Accessible.Grouping
    Accessible.name: { const m = hud.hudModel;
                       m.elapsed; m.level; m.isPaused; m.capturingAppName; m.captureFailureNotice;
                       return m.accessibilitySummary(); }
    // The window is too small for a tip inside it: the tips have windows of their own.
    WindowToolTip { target: hud; shown: hud.warning && hover.hovered; label: hud.hudModel.captureFailureNotice }
    HoverHandler { id: hover }

    ShadowBox {
        anchors.fill: parent
        cornerRadius: height / 2
        shadowColor: QuilletTheme.shadowPanel.color
        blur: QuilletTheme.shadowPanel.radius
        offsetX: QuilletTheme.shadowPanel.x
        offsetY: QuilletTheme.shadowPanel.y
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: QuilletPalette.surface
        border.color: QuilletPalette.border
        border.width: 1
    }

    component HudButton: AbstractButton {
        id: b
        property string symbol
        property string hint
        implicitWidth: 20
        implicitHeight: 20
        Accessible.name: hint
        WindowToolTip { target: b; shown: b.hovered; label: b.hint }
        hoverEnabled: true
        background: Rectangle { radius: 10; color: QuilletPalette.surfaceMuted }
        Keys.onReturnPressed: b.clicked()
        Keys.onEnterPressed: b.clicked()
        FocusRing { cornerRadius: 10 }
        contentItem: Item {
            SymbolIcon { anchors.centerIn: parent; symbol: b.symbol; size: 10; color: QuilletPalette.textSecondary }
        }
    }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 10

        Rectangle {
            objectName: "dot"
            width: 8
            height: 8
            radius: 4
            color: hud.warning ? QuilletPalette.danger : hud.hudModel.isPaused ? QuilletPalette.textMuted : QuilletPalette.recordPulse
            scale: hud.hudModel.dotScale(hud.hudModel.level, hud.hudModel.isPaused, hud.reducedMotion)
            Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
            HoverHandler { id: dotHover }
            WindowToolTip {
                target: parent
                shown: dotHover.hovered
                label: hud.hudModel.isPaused ? "Paused" : "Recording"
            }
        }
        SymbolIcon {
            visible: hud.warning
            symbol: "exclamationmark.triangle.fill"
            size: 11
            color: QuilletPalette.danger
        }
        Row {
            objectName: "meter"
            visible: !hud.warning
            spacing: 2
            height: 16
            Accessible.ignored: true
            Repeater {
                model: Math.max(0, hud.barCount)
                delegate: Rectangle {
                    required property int index
                    anchors.verticalCenter: parent.verticalCenter
                    width: 2.5
                    radius: 1.25
                    height: hud.hudModel.barHeight(index, hud.barCount, hud.hudModel.level, hud.hudModel.isPaused,
                                                        hud.reducedMotion)
                    color: hud.hudModel.isPaused
                           ? Qt.rgba(QuilletPalette.textMuted.r, QuilletPalette.textMuted.g, QuilletPalette.textMuted.b, 0.4)
                           : QuilletPalette.accent
                    Behavior on height { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                }
            }
        }
        TimeLabel {
            objectName: "hudElapsed"
            text: Format.duration(hud.hudModel.elapsed)
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Rectangle { width: 1; height: 16; color: QuilletPalette.border }
        HudButton {
            objectName: "pauseButton"
            symbol: hud.hudModel.isPaused ? "play.fill" : "pause.fill"
            hint: hud.hudModel.isPaused ? "Resume recording" : "Pause recording"
            onClicked: hud.hudModel.togglePause()
        }
        HudButton {
            objectName: "stopButton"
            symbol: "stop.fill"
            hint: "Stop & summarize"
            onClicked: hud.hudModel.stop()
        }
    }
}
