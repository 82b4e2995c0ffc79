pragma Singleton
import QtQuick

// The one clock the spinners step by. Every spinner that turns shows the same
// step, changed in the same frame: the window repaints eight times a second
// however many of them are on screen (with a clock each, spinners out of
// step repainted it once per spinner and step), and not at all while none
// turns.
QtObject {
    id: clock

    /// How many spinners turn now: each counts itself while it can be seen.
    property int turning: 0
    /// The step every turning spinner shows, 0 to 7 (45 degrees each).
    property int step: 0

    readonly property Timer timer: Timer {
        interval: 125
        repeat: true
        running: clock.turning > 0
        onTriggered: clock.step = (clock.step + 1) % 8
    }
}
