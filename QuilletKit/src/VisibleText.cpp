#include "quilletkit/VisibleText.h"

#include <QChar>

namespace quilletkit {

namespace {

// Letters and marks that take a place but draw nothing: the blank Braille
// pattern, and every default-ignorable code point, assigned or not, which a
// renderer draws as nothing when it cannot handle it.
bool drawsAsBlank(char32_t c)
{
    switch (c) {
    case 0x034F: // combining grapheme joiner
    case 0x115F: // Hangul choseong filler
    case 0x1160: // Hangul jungseong filler
    case 0x2800: // Braille pattern blank
    case 0x3164: // Hangul filler
    case 0xFFA0: // halfwidth Hangul filler
        return true;
    default:
        return (c >= 0x17B4 && c <= 0x17B5) // Khmer inherent vowels
            || (c >= 0x180B && c <= 0x180F) // Mongolian variation selectors and vowel separator
            || c == 0x2065 // reserved among the invisible operators
            || (c >= 0xFE00 && c <= 0xFE0F) // variation selectors
            || (c >= 0xFFF0 && c <= 0xFFF8) // reserved before the specials
            || (c >= 0xE0000 && c <= 0xE0FFF); // tags, variation selectors and the rest of their block
    }
}

bool blank(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return QChar::isSpace(c) || category == QChar::Other_Format || category == QChar::Other_Control || drawsAsBlank(c);
}

} // namespace

bool showsNothing(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!blank(c))
            return false;
    }
    return true;
}

} // namespace quilletkit
