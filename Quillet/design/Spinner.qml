import QtQuick
import Quillet

// A small indeterminate progress indicator in the colour around it.
SymbolIcon {
    id: spinner
    symbol: "progress.spinner"
    size: 12
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("In progress")

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.visible
    }
}
