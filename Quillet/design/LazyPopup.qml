import QtQuick

// A menu, dialog or tool tip made the first time it is wanted instead of with
// the view that holds it, then kept. A view is made in one piece that nothing
// breaks into, and every popup it holds lengthens that piece, though most are
// never opened. The popup names its parent item itself (a dialog the overlay,
// a tool tip its control): this loader is only where it is kept, and takes no
// room in a layout.
Loader {
    /// Makes the popup once this is first true (a tool tip: its control hovered).
    property bool wanted: false
    property bool made: false

    visible: false
    active: wanted || made
    onLoaded: made = true

    /// The popup, made now if it is not yet.
    function get() {
        made = true;
        return item;
    }
}
