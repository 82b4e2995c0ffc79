pragma Singleton
import QtQml
import Quillet

// Cutting text from outside to a length a screen can lay out quickly.
QtObject {
    /// The most of one line (a title, a name) any screen shows.
    readonly property int line: 500
    /// The most of a passage (a summary, an action item, notes) a screen
    /// shows cut: more than a reader takes in at once, little enough to lay
    /// out at once. A text read whole is a LongText.
    readonly property int passage: 4000

    /// `text` cut to `limit` characters plus "…", never inside a surrogate pair.
    function cut(text: string, limit: int): string {
        return Format.cut(text, limit);
    }
}
