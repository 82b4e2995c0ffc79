/*
 * Turns lengths, time spans and dates into display text, and offers that to QML through one Format
 * object. The free functions do the work: `formatDuration` by arithmetic alone, the others by
 * splitting a span into units or passing an instant to ICU. ICU's formatters live in a
 * process-wide cache behind one lock, which `prepareDateFormatters` can fill ahead of time. The
 * Format object adds the current time, from a replaceable clock, and a tick whose change makes QML
 * bindings ask again.
 */
#include "design/Format.h"

#include "design/SingletonInstance.h"

#include <quilletkit/Dates.h>

#include <QMutex>

#include <unicode/measfmt.h>
#include <unicode/measure.h>
#include <unicode/measunit.h>
#include <unicode/udat.h>
#include <unicode/ureldatefmt.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace quillet {

// Rounding comes before splitting, so a carry reaches every field: 59.6 gives "1:00", not "0:60",
// and 3599.5 gives "1:00:00".
QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // Beyond what a 64-bit count of seconds holds the text is clamped; no real duration gets there.
    const double rounded = std::round(seconds);
    // Converting a double that does not fit in a qint64 is undefined behaviour, so the comparison
    // is made on the double, with a limit a little below 2^63 (about 9.22e18).
    const qint64 total = rounded >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(rounded);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    // The leading field is never padded and the later ones have two digits: 75 gives "1:15", 3675
    // gives "1:01:15".
    if (total < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

namespace {

// ICU's name of a Qt locale; the C locale is ICU's POSIX English.
QByteArray icuLocaleName(const QLocale &locale)
{
    return locale.language() == QLocale::C ? QByteArrayLiteral("en_US_POSIX") : locale.name().toLatin1();
}

// The text an ICU call writes into a buffer it is given.
template <typename Write> QString icuText(Write write)
{
    // QChar and UChar are both 16-bit UTF-16 units, so ICU can write straight into the string. 64
    // units are a first guess that saves a separate measuring call.
    QString text(64, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = write(reinterpret_cast<UChar *>(text.data()), int32_t(text.size()), &status);
    // On overflow ICU returns the full length needed, so a second call with that size fits.
    // `write` can therefore run twice and must give the same text both times. The status has to be
    // cleared first, because ICU functions do nothing when handed a failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        text.resize(length);
        status = U_ZERO_ERROR;
        length = write(reinterpret_cast<UChar *>(text.data()), int32_t(text.size()), &status);
    }
    if (U_FAILURE(status))
        return {};
    // Cuts off the unwritten rest of the buffer, whose contents are uninitialized.
    text.resize(length);
    return text;
}

// The formatters cost far more to make than to use: one of each per locale
// for the process, made on first use and kept. A formatter is not safe to
// use from two threads at once: each use holds the lock.
struct Formatters
{
    struct CloseRelative
    {
        void operator()(URelativeDateTimeFormatter *f) const { ureldatefmt_close(f); }
    };
    struct CloseDate
    {
        void operator()(UDateFormat *f) const { udat_close(f); }
    };

    // Guards the three maps and also every use of the formatters in them, so callers keep it
    // locked until their text is written.
    QMutex mutex;
    std::map<QByteArray, std::unique_ptr<URelativeDateTimeFormatter, CloseRelative>> relative;
    std::map<QByteArray, std::unique_ptr<UDateFormat, CloseDate>> absolute;
    std::map<QByteArray, std::unique_ptr<icu::MeasureFormat>> spans;

    static Formatters &shared()
    {
        static Formatters formatters;
        return formatters;
    }

    /// The formatter `cache` holds for the locale `name`, made by `open` the
    /// first time; null when ICU could not make one. Under `mutex`.
    template <typename Cache, typename Open> static auto *of(Cache &cache, const QByteArray &name, Open open)
    {
        // The lookup inserts an empty pointer for a new locale. A failed `open` leaves it empty,
        // so the next call tries again.
        auto &formatter = cache[name];
        if (!formatter) {
            UErrorCode status = U_ZERO_ERROR;
            // The result is stored before the status is checked, so an object made despite a
            // failure (`new icu::MeasureFormat` returns one) is owned and then deleted by the
            // reset.
            formatter.reset(open(&status));
            if (U_FAILURE(status))
                formatter.reset();
        }
        return formatter.get();
    }
};

// Full unit names, numeric wording ("in 1 day", never "tomorrow").
QString relativeWording(qint64 ageSeconds, const QLocale &locale)
{
    struct Unit
    {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    // Must run from largest to smallest, as the first unit that fits is taken. Past dates from six
    // days on are written absolutely by `formatRelativeDate`, so from there the week, month and
    // year rows serve only future dates.
    static constexpr Unit units[] = {
        {365 * 86400, UDAT_REL_UNIT_YEAR},
        {30 * 86400, UDAT_REL_UNIT_MONTH},
        {7 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},
        {60, UDAT_REL_UNIT_MINUTE},
        {1, UDAT_REL_UNIT_SECOND},
    };
    const qint64 magnitude = ageSeconds < 0 ? -ageSeconds : ageSeconds;
    // Seconds are the fallback for a magnitude of 0, which no row matches. Otherwise whole units
    // are counted and the rest dropped: an age of 7199 becomes one hour ago, not two.
    const Unit *unit = &units[std::size(units) - 1];
    for (const Unit &u : units) {
        if (magnitude >= u.seconds) {
            unit = &u;
            break;
        }
    }
    // ICU counts ahead of now as positive: a date in the past is a negative offset.
    const double offset = double(magnitude / unit->seconds) * (ageSeconds > 0 ? -1 : 1);

    const QByteArray name = icuLocaleName(locale);
    Formatters &shared = Formatters::shared();
    const QMutexLocker lock(&shared.mutex);
    URelativeDateTimeFormatter *formatter = Formatters::of(shared.relative, name, [&name](UErrorCode *status) {
        return ureldatefmt_open(name.constData(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    });
    if (!formatter)
        return {};
    return icuText([&](UChar *buffer, int32_t capacity, UErrorCode *status) {
        return ureldatefmt_formatNumeric(formatter, offset, unit->unit, buffer, capacity, status);
    });
}

} // namespace

QString formatAbsoluteDate(const QDateTime &date, const QLocale &locale)
{
    const QByteArray name = icuLocaleName(locale);
    Formatters &shared = Formatters::shared();
    const QMutexLocker lock(&shared.mutex);
    // In the local time zone, as ICU finds it (TZ, else the system's).
    UDateFormat *formatter = Formatters::of(shared.absolute, name, [&name](UErrorCode *status) {
        return udat_open(UDAT_SHORT, UDAT_MEDIUM, name.constData(), nullptr, -1, nullptr, -1, status);
    });
    if (!formatter)
        return {};
    // UDate is also milliseconds since the epoch, so only the instant counts; the time zone `date`
    // itself carries does not affect the text.
    const UDate at = UDate(date.toMSecsSinceEpoch());
    return icuText([&](UChar *buffer, int32_t capacity, UErrorCode *status) {
        return udat_format(formatter, at, buffer, capacity, nullptr, status);
    });
}

QString formatRunningTime(qint64 seconds, const QLocale &locale)
{
    using MakeUnit = icu::MeasureUnit *(*)(UErrorCode &);
    struct Unit
    {
        qint64 seconds;
        MakeUnit make;
    };
    static constexpr Unit units[] = {
        {365 * 86400, &icu::MeasureUnit::createYear},
        {30 * 86400, &icu::MeasureUnit::createMonth},
        {7 * 86400, &icu::MeasureUnit::createWeek},
        {86400, &icu::MeasureUnit::createDay},
        {3600, &icu::MeasureUnit::createHour},
        {60, &icu::MeasureUnit::createMinute},
        {1, &icu::MeasureUnit::createSecond},
    };
    // The smallest qint64 has no positive counterpart, so negating it would overflow; it is read
    // as 0.
    qint64 left = seconds < 0 ? (seconds == std::numeric_limits<qint64>::min() ? 0 : -seconds) : seconds;
    std::size_t first = std::size(units) - 1;
    for (std::size_t i = 0; i < std::size(units); ++i) {
        if (left >= units[i].seconds) {
            first = i;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    // Takes the largest unit that fits and at most the one right after it: 90061 seconds give 1
    // day and 1 hour, and the last 61 seconds are dropped.
    for (std::size_t i = first; i < std::min(first + 2, std::size(units)); ++i) {
        const qint64 amount = left / units[i].seconds;
        left %= units[i].seconds;
        // A zero second unit is left out, so 3605 seconds read as one hour without "0 min". The
        // first unit stays even at zero, or a span of 0 would have no text.
        if (amount == 0 && !measures.empty())
            break;
        // The Measure takes ownership of the unit that `make` allocates. One status runs through
        // all these calls and is checked once after the loop.
        measures.emplace_back(icu::Formattable(int64_t(amount)), units[i].make(status), status);
    }
    if (U_FAILURE(status))
        return {};
    const QByteArray name = icuLocaleName(locale);
    Formatters &shared = Formatters::shared();
    const QMutexLocker lock(&shared.mutex);
    auto *formatter = Formatters::of(shared.spans, name, [&name](UErrorCode *open) {
        return new icu::MeasureFormat(icu::Locale(name.constData()), UMEASFMT_WIDTH_SHORT, *open);
    });
    if (!formatter)
        return {};
    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter->formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status))
        return {};
    // The length is passed because ICU's buffer need not end in a null; QString copies the text
    // before `text` goes away.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The cache is keyed by locale name, so this helps only later calls with the same locale. The span
// formatter is not made here but by the first `formatRunningTime`.
void prepareDateFormatters(const QLocale &locale)
{
    // Both kinds are made on their first use, and kept.
    (void)relativeWording(60, locale);
    (void)formatAbsoluteDate(QDateTime::currentDateTime(), locale);
}

QString formatRelativeDate(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    // Positive for a past date, negative for a future one, which is why future dates stay below
    // the limit. An age of 518399 still reads as 5 days ago; 518400 is written as a date.
    const qint64 age = date.secsTo(now);
    if (age < relativeDateLimitSeconds)
        return relativeWording(age, locale);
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
        // The number itself means nothing; its change is what makes bindings that read `tick` run
        // again.
        ++m_tick;
        Q_EMIT tickChanged();
    });
    m_ticker.start();
}

QDateTime Format::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Lets C++ code share the clock QML reads, so a replaced clock applies to both; it also works
// before a Format is installed.
QDateTime Format::appNow()
{
    const Format *format = SingletonInstance<Format>::installed();
    return format ? format->now() : QDateTime::currentDateTimeUtc();
}

QString Format::relativeDate(const QString &iso) const
{
    return formatRelativeDate(QStringView(iso), now());
}

QString Format::runningTime(const QDateTime &date) const
{
    // A date ahead of now gives a negative span, which `formatRunningTime` shows as its size.
    return date.isValid() ? formatRunningTime(date.secsTo(now())) : QString();
}

QString Format::relativeDateTime(const QDateTime &date) const
{
    return date.isValid() ? formatRelativeDate(date, now()) : QString();
}

Format *Format::create(QQmlEngine *engine, QJSEngine *)
{
    // An empty Clock makes `now` read the system time until `setClock` gives another.
    return SingletonInstance<Format>::create(engine, [] { return new Format(Clock()); });
}

} // namespace quillet
