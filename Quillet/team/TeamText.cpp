#include "team/TeamText.h"

#include "service/APIError.h"

#include <cmath>
#include <limits>

namespace quillet {

QString wholeMinutesText(double minutes)
{
    // 2^63 is the first double outside qint64; anything at or past it has no whole count.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(minutes))
        return QStringLiteral("–");
    const double rounded = std::round(minutes);
    if (rounded >= limit || rounded < -limit)
        return QStringLiteral("–");
    return QString::number(static_cast<qint64>(rounded));
}

QString personDisplayName(const std::optional<QString> &name, const QString &email)
{
    return name && !name->isEmpty() ? *name : email;
}

} // namespace quillet
