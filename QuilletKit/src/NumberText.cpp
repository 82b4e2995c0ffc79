#include "quilletkit/NumberText.h"

#include <charconv>
#include <cmath>

namespace quilletkit {

QString shortestDoubleText(double value)
{
    char buffer[64];
    // Plain decimals for the values the service exchanges (seconds, offsets);
    // the shortest round-trip form with an exponent for anything huge or tiny.
    const bool plain = value == 0.0 || (std::fabs(value) >= 1e-4 && std::fabs(value) < 1e16);
    const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    if (text == u"-0.0")
        text = QStringLiteral("0.0");
    return text;
}

} // namespace quilletkit
