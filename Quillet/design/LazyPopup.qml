import QtQuick

// A menu, dialog or tool tip made the first time it is wanted instead of with
// the view that holds it, then kept. A view is made in one piece that nothing
// breaks into, and every popup it holds lengthens that piece, though most are
// never opened. The popup names its parent item itself (a dialog the overlay,
// a tool tip its control): this item is only where it is kept, and takes no
// room in a layout.
//
// Made at once when asked, always: a Loader would make it in slices while
// anything around it is still being made that way, and `get()` would have
// nothing to open.
Item {
    id: lazy
    property Component sourceComponent
    /// Makes the popup once this is first true (a tool tip: its control hovered).
    property bool wanted: false
    /// The popup once made.
    property QtObject item: null

    visible: false
    onWantedChanged: if (wanted) get()
    Component.onCompleted: if (wanted) get()

    /// The popup, made now if it is not yet.
    function get() {
        if (!item && sourceComponent)
            item = sourceComponent.createObject(lazy);
        return item;
    }
}
