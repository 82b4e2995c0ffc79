pragma Singleton
import QtQml

// Cutting text from outside to a length a screen can lay out quickly.
QtObject {
    /// `text` cut to `limit` characters plus "…", never inside a surrogate pair.
    function cut(text: string, limit: int): string {
        if (text.length <= limit)
            return text;
        let end = limit;
        const code = text.charCodeAt(end - 1);
        if (code >= 0xD800 && code <= 0xDBFF)
            --end;
        return text.substring(0, end) + "\u2026";
    }
}
