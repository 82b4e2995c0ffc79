import QtQuick

// A block of a page list (RecordingPageList) that is made the first time its
// row is in view while it is shown, rather than with the page, and made a
// slice at a time between frames: the cards below the first screen add
// nothing to the page's opening, and making one never holds up the interface
// for long. The list sets `wanted` while the block's row is in view. Once
// made the block stays, so what it holds (a draft being typed) survives
// scrolling away and back. Until it is made it has no height, and until it is
// whole it is not drawn: the loader places the block's items in the page
// before their bindings have run.
Loader {
    id: block
    /// Set by the list while the block's row is in view.
    property bool wanted: false
    readonly property bool due: wanted && visible
    active: false
    asynchronous: true
    opacity: status === Loader.Ready ? 1 : 0

    // A block comes due when it is shown while its row is in view, often
    // along with rows that come above it (a recording's content arriving):
    // it is made only if its row is still in view once the list has laid
    // those out, at the next frame.
    onDueChanged: {
        if (!due || active)
            return;
        const window = Window.window;
        if (!window) {
            active = true;
            return;
        }
        afterLayout.target = window;
        window.update();
    }
    Connections {
        id: afterLayout
        target: null
        function onAfterAnimating() {
            afterLayout.target = null;
            if (block.due)
                block.active = true;
        }
    }
}
