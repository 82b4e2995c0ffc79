#include "design/Format.h"

#include "design/SingletonInstance.h"

#include <quilletkit/Dates.h>

#include <cmath>
#include <limits>

namespace quillet {

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // Beyond what a 64-bit count of seconds holds the text is clamped; no real duration gets there.
    const double rounded = std::round(seconds);
    const qint64 total = rounded >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(rounded);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    if (total < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

namespace {

// The service's clock and ours differ by a few seconds: a date just made
// there can lie slightly ahead of now here.
constexpr qint64 clockSkewSeconds = 60;

QString relativeWording(qint64 ageSeconds)
{
    if (ageSeconds <= 0 && ageSeconds >= -clockSkewSeconds)
        return QStringLiteral("now");
    struct Unit
    {
        qint64 seconds;
        const char *singular;
        const char *plural;
    };
    static constexpr Unit units[] = {
        {365 * 86400, "year", "years"},
        {30 * 86400, "month", "months"},
        {7 * 86400, "week", "weeks"},
        {86400, "day", "days"},
        {3600, "hour", "hours"},
        {60, "minute", "minutes"},
        {1, "second", "seconds"},
    };
    const bool future = ageSeconds <= 0;
    const qint64 magnitude = future ? -ageSeconds : ageSeconds;
    qint64 count = 0;
    const Unit *unit = &units[std::size(units) - 1];
    for (const Unit &u : units) {
        if (magnitude >= u.seconds) {
            unit = &u;
            count = magnitude / u.seconds;
            break;
        }
    }
    const QString phrase
        = QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit->singular : unit->plural));
    return future ? QStringLiteral("in ") + phrase : phrase + QStringLiteral(" ago");
}

} // namespace

QString formatAbsoluteDate(const QDateTime &date, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    const bool english = locale.language() == QLocale::English || locale.language() == QLocale::C;
    if (english) {
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        return en.toString(local, QStringLiteral("MMM d, yyyy 'at' h:mm AP"));
    }
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString formatRelativeDate(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const qint64 age = date.secsTo(now);
    if (age < relativeDateLimitSeconds)
        return relativeWording(age);
    return formatAbsoluteDate(date, locale);
}

QString formatRelativeDate(QStringView iso, const QDateTime &now, const QLocale &locale)
{
    const auto date = quilletkit::parseISO8601Date(iso);
    return date ? formatRelativeDate(*date, now, locale) : QString();
}

QString formatAbsoluteDate(QStringView iso, const QLocale &locale)
{
    const auto date = quilletkit::parseISO8601Date(iso);
    return date ? formatAbsoluteDate(*date, locale) : QString();
}

Format::Format(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    m_ticker.setInterval(std::chrono::seconds(10));
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        ++m_tick;
        Q_EMIT tickChanged();
    });
    m_ticker.start();
}

QDateTime Format::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QDateTime Format::appNow()
{
    const Format *format = SingletonInstance<Format>::installed();
    return format ? format->now() : QDateTime::currentDateTimeUtc();
}

QString Format::relativeDate(const QString &iso) const
{
    return formatRelativeDate(QStringView(iso), now());
}

QString Format::relativeDateTime(const QDateTime &date) const
{
    return date.isValid() ? formatRelativeDate(date, now()) : QString();
}

Format *Format::create(QQmlEngine *engine, QJSEngine *)
{
    return SingletonInstance<Format>::create(engine, [] { return new Format(Clock()); });
}

} // namespace quillet
