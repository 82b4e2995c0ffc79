/*
 * Turns a date-time text with a mandatory zone into a UTC QDateTime, or nothing when a part does
 * not fit. One cursor, pos, moves left to right through small readers that advance it only on
 * success, so the parts have to be read in text order. Syntax is checked before the calendar and
 * clock ranges, and the zone offset is taken off last.
 */
#include "quilletkit/Dates.h"

#include <QTimeZone>

namespace quilletkit {
namespace {

// Reads exactly `count` ASCII digits at `pos`, advancing it.
bool readDigits(QStringView text, qsizetype &pos, int count, int &out)
{
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        // Compared by code unit, since QChar::isDigit would also accept the digits of other
        // scripts.
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(QStringView text, qsizetype &pos, char16_t c)
{
    if (pos >= text.size() || text[pos].unicode() != c)
        return false;
    ++pos;
    return true;
}

} // namespace

std::optional<QDateTime> parseISO8601Date(QStringView text)
{
    // full-date "T" partial-time [ "." 1*DIGIT ] ( "Z" / ( "+" / "-" ) hh ":" mm )
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month)
        || !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T')
        || !readDigits(text, pos, 2, hour) || !expect(text, pos, u':') || !readDigits(text, pos, 2, minute)
        || !expect(text, pos, u':') || !readDigits(text, pos, 2, second))
        return std::nullopt;

    int msec = 0;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9') {
            // Digits after the third are read but dropped, not rounded: .1239 gives 123 ms.
            if (digits < 3)
                msec = msec * 10 + (text[pos].unicode() - u'0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        // Scales a short fraction up to milliseconds: .5 leaves msec at 5 with digits at 1, so two
        // rounds make it 500.
        for (int d = digits; d < 3; ++d)
            msec *= 10;
    }

    int offsetSeconds = 0;
    if (pos >= text.size())
        return std::nullopt;
    const char16_t zone = text[pos].unicode();
    ++pos;
    if (zone == u'Z') {
        // UTC
    } else if (zone == u'+' || zone == u'-') {
        int oh = 0, om = 0;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, u':') || !readDigits(text, pos, 2, om))
            return std::nullopt;
        if (oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (zone == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Trailing characters, even a space, make the whole text invalid.
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    QDateTime utc(date, QTime(hour, minute, second, msec), Qt::UTC);
    // Local time minus its offset is UTC: 12:00:00+02:00 has an offset of 7200 and becomes
    // 10:00:00.
    return utc.addSecs(-offsetSeconds);
}

} // namespace quilletkit
