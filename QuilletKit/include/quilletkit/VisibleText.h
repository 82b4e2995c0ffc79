#pragma once

#include <QStringView>

namespace quilletkit {

/// Whether `text` shows nothing, judged character by character (a character
/// outside the Basic Multilingual Plane is one, not its two halves): it holds
/// only white space, control characters, invisible format characters
/// (zero-width spaces, joiners, soft hyphens, direction marks, byte-order
/// marks, tags, musical format characters) and characters that draw as
/// blanks (the Hangul fillers, the blank Braille pattern, the combining
/// grapheme joiner, variation selectors).
[[nodiscard]] bool showsNothing(QStringView text);

} // namespace quilletkit
