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

    // Eight steps a second rather than a frame-rate animation: each step
    // repaints the window, which on a software renderer is the whole window.
    Timer {
        interval: 125
        repeat: true
        running: spinner.turning
        onTriggered: spinner.rotation = (spinner.rotation + 45) % 360
    }
}
