#include "TeamText.h"

#include "APIError.h"

#include <cmath>
#include <limits>

namespace quillet {

QString capitalizedWords(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    // Whole code points, so letters outside the basic plane change case too.
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
            : text.at(i).unicode();
        i += QChar::requiresSurrogates(c) ? 2 : 1;
        if (QChar::isSpace(c)) {
            wordStart = true;
            out.append(QString::fromUcs4(&c, 1));
            continue;
        }
        const char32_t mapped = wordStart ? QChar::toTitleCase(c) : QChar::toLower(c);
        out.append(QString::fromUcs4(&mapped, 1));
        wordStart = false;
    }
    return out;
}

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

QString failureText(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        return error.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace quillet
