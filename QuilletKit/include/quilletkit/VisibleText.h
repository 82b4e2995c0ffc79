#pragma once

#include <QStringView>

namespace quilletkit {

/// Whether `text` shows nothing, judged character by character (a character
/// outside the Basic Multilingual Plane is one, not its two halves): it holds
/// only white space, control characters, invisible format characters
/// (zero-width spaces, joiners, soft hyphens, direction marks, byte-order
/// marks, tags, musical format characters), the blank Braille pattern and
/// every other default-ignorable code point, assigned or not (the Hangul
/// fillers, the combining grapheme joiner, variation selectors).
[[nodiscard]] bool showsNothing(QStringView text);

} // namespace quilletkit
