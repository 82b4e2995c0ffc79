import QtQuick
import Quillet

// A small indeterminate progress indicator in the colour around it.
SymbolIcon {
    id: spinner
    symbol: "progress.spinner"
    size: 12
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("In progress")

    // Whether it turns: only while it can be seen. A list scrolled away, a
    // hidden page or a minimised window costs nothing.
    readonly property bool turning: visible && opacity > 0 && Window.window !== null
                                    && Window.window.visibility !== Window.Hidden
                                    && Window.window.visibility !== Window.Minimized

    // Eight steps a second (a turn a second) rather than a frame-rate
    // animation: each step repaints the window, which on a software renderer
    // means walking its whole scene. The steps come from one clock for all
    // spinners, so they repaint together.
    // Counted by the clock while it turns, so the clock runs only then.
    property bool counted: false
    function count(now) {
        if (now === counted)
            return;
        counted = now;
        SpinnerClock.turning += now ? 1 : -1;
        if (now)
            rotation = SpinnerClock.step * 45;
    }
    onTurningChanged: count(turning)
    Component.onCompleted: count(turning)
    Component.onDestruction: count(false)
    Connections {
        target: SpinnerClock
        enabled: spinner.counted
        function onStepChanged() { spinner.rotation = SpinnerClock.step * 45 }
    }
}
