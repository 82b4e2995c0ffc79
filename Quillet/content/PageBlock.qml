import QtQuick

// A block of a page list (TranscriptPageView) that is made the first time its
// row comes into view while it is shown, rather than with the page, and made
// a slice at a time between frames: the cards below the first screen add
// nothing to the page's opening, and making one never holds up the interface
// for long. The list sets `wanted`. Once made the block stays, so what it
// holds (a draft being typed) survives scrolling away and back. Until it is
// made it has no height, and until it is whole it is not drawn: the loader
// places the block's items in the page before their bindings have run.
Loader {
    /// Set by the list when the block's row first comes into view.
    property bool wanted: false
    readonly property bool due: wanted && visible
    active: false
    asynchronous: true
    opacity: status === Loader.Ready ? 1 : 0
    onDueChanged: if (due) active = true
}
