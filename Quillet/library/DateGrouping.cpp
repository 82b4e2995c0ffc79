#include "library/DateGrouping.h"

#include <quilletkit/Dates.h>

#include <QMutex>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#include <optional>

namespace quillet {
namespace {

// Times before 1900 are placed on UTC's calendar: no zone's rules say
// anything reliable of them, and Qt 6.4 never returns from a zone made from
// a POSIX rule with summer time (TZ set so) asked about year 1.
constexpr qint64 zoneRulesFromMs = -2208988800000; // 1900-01-01T00:00:00Z

QTimeZone zoneAt(qint64 ms, const QTimeZone &zone)
{
    return ms < zoneRulesFromMs ? QTimeZone::utc() : zone;
}

QTimeZone zoneOn(const QDate &day, const QTimeZone &zone)
{
    return day.year() < 1900 ? QTimeZone::utc() : zone;
}

QDate dayAt(qint64 ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zoneAt(ms, zone)).date();
}

/// The first instant of `day` in `zone`. Where the clocks go back from 1:00
/// to midnight, midnight comes twice and Qt gives the second: the day began
/// at the first, which lies at most a few hours before.
qint64 startOfDay(const QDate &day, const QTimeZone &zone)
{
    const qint64 start = day.startOfDay(zoneOn(day, zone)).toMSecsSinceEpoch();
    if (dayAt(start - 1, zone) != day)
        return start;
    constexpr qint64 backHours = 3 * 3600 * 1000;
    qint64 before = start - backHours; // still the day before
    if (dayAt(before, zone) == day)
        return start;
    qint64 within = start - 1;
    while (within - before > 1) {
        const qint64 middle = before + (within - before) / 2;
        (dayAt(middle, zone) == day ? within : before) = middle;
    }
    return within;
}

struct CloseDateFormat
{
    void operator()(UDateFormat *f) const { udat_close(f); }
};

/// The month and year of `first` (a month's first day in `zone`) as the
/// user's locale writes a full month name with its year: "November 2024",
/// "novembre 2024", "2024年11月". The year has its own digits, no padding.
QString monthTitle(const QDate &first, const QTimeZone &zone, const QLocale &locale)
{
    // A formatter costs far more to make than to use: one per locale and
    // zone for the process, used under the lock.
    static QMutex mutex;
    static std::map<std::pair<QByteArray, QByteArray>, std::unique_ptr<UDateFormat, CloseDateFormat>> formatters;
    const QByteArray name
        = locale.language() == QLocale::C ? QByteArrayLiteral("en_US_POSIX") : locale.name().toLatin1();
    const QMutexLocker lock(&mutex);
    auto &formatter = formatters[{name, zone.id()}];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        UDateTimePatternGenerator *generator = udatpg_open(name.constData(), &status);
        std::u16string pattern(64, u'\0');
        const std::u16string skeleton = u"yMMMM";
        const int32_t length = U_SUCCESS(status) ? udatpg_getBestPattern(generator, skeleton.data(),
                                   int32_t(skeleton.size()), pattern.data(), int32_t(pattern.size()), &status)
                                                 : 0;
        if (generator)
            udatpg_close(generator);
        const QString zoneId = QString::fromLatin1(zone.id());
        if (U_SUCCESS(status)) {
            formatter.reset(
                udat_open(UDAT_PATTERN, UDAT_PATTERN, name.constData(), reinterpret_cast<const UChar *>(zoneId.utf16()),
                    int32_t(zoneId.size()), pattern.data(), length, &status));
            if (U_FAILURE(status))
                formatter.reset();
        }
    }
    if (!formatter)
        return locale.toString(first, QStringLiteral("MMMM yyyy"));
    // The middle of the month: the calendar ICU uses for early years (Julian)
    // is a few days off the one the date was worked out in.
    const QDate middle = first.addDays(14);
    const UDate at = UDate(middle.startOfDay(zoneOn(middle, zone)).addSecs(12 * 3600).toMSecsSinceEpoch());
    QString text(64, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = udat_format(
        formatter.get(), at, reinterpret_cast<UChar *>(text.data()), int32_t(text.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        text.resize(written);
        status = U_ZERO_ERROR;
        written = udat_format(
            formatter.get(), at, reinterpret_cast<UChar *>(text.data()), int32_t(text.size()), nullptr, &status);
    }
    if (U_FAILURE(status))
        return locale.toString(first, QStringLiteral("MMMM yyyy"));
    text.resize(written);
    return text;
}

// One older calendar month in the user's zone: [startMs, endMs) in UTC.
struct MonthSlot
{
    qint64 startMs = 0;
    qint64 endMs = 0;
    int key = 0; // year * 12 + month - 1, for newest-first ordering
    qsizetype group = -1;
};

} // namespace

QList<DateGroup> groupByDate(
    const QList<QString> &createdAt, const QDateTime &now, const QTimeZone &zone, const QLocale &locale)
{
    // Calendar arithmetic on dates, then back to instants at the start of each
    // day in `zone`, so a daylight-saving change inside a window moves the
    // boundary with the wall clock instead of by a fixed 24 hours.
    const QDate today = dayAt(now.toMSecsSinceEpoch(), zone);
    const qint64 startOfToday = startOfDay(today, zone);
    const qint64 startOfYesterday = startOfDay(today.addDays(-1), zone);
    const qint64 weekBoundary = startOfDay(today.addDays(-6), zone);
    // QDate::addMonths clamps to the last day of a shorter month (31 March -> 28/29 February).
    const qint64 monthBoundary = startOfDay(today.addMonths(-1), zone);

    QList<DateGroup> fixed
        = {{QStringLiteral("Today"), {}, startOfToday}, {QStringLiteral("Yesterday"), {}, startOfYesterday},
            {QStringLiteral("This Week"), {}, weekBoundary}, {QStringLiteral("Last Month"), {}, monthBoundary}};
    QList<DateGroup> months;
    QList<int> monthKeys;
    // Months seen so far, sorted by start; a library spans few months, so a
    // lookup here saves a time-zone conversion and a formatted title per row.
    std::vector<MonthSlot> seenMonths;
    // A time that cannot be read counts as the distant past, the first day
    // of year 1: its month group comes last.
    const QDateTime distantPast = QDate(1, 1, 1).startOfDay(QTimeZone::utc());

    for (qsizetype i = 0; i < createdAt.size(); ++i) {
        const QDateTime date = quilletkit::parseISO8601Date(createdAt.at(i)).value_or(distantPast);
        const qint64 ms = date.toMSecsSinceEpoch();
        if (ms >= startOfToday) {
            fixed[0].rows.append(i);
        } else if (ms >= startOfYesterday) {
            fixed[1].rows.append(i);
        } else if (ms >= weekBoundary) {
            fixed[2].rows.append(i);
        } else if (ms >= monthBoundary) {
            fixed[3].rows.append(i);
        } else {
            auto it = std::upper_bound(
                seenMonths.begin(), seenMonths.end(), ms, [](qint64 v, const MonthSlot &s) { return v < s.startMs; });
            if (it != seenMonths.begin() && ms < std::prev(it)->endMs) {
                months[std::prev(it)->group].rows.append(i);
                continue;
            }
            const QDate local = dayAt(ms, zone);
            const QDate first(local.year(), local.month(), 1);
            MonthSlot slot;
            slot.startMs = startOfDay(first, zone);
            slot.endMs = startOfDay(first.addMonths(1), zone);
            slot.key = local.year() * 12 + local.month() - 1;
            slot.group = months.size();
            months.append({monthTitle(first, zone, locale), {i}, slot.startMs});
            monthKeys.append(slot.key);
            seenMonths.insert(std::upper_bound(seenMonths.begin(), seenMonths.end(), slot.startMs,
                                  [](qint64 v, const MonthSlot &s) { return v < s.startMs; }),
                slot);
        }
    }

    // Inside a group the rows keep the list's order: the service's.
    QList<DateGroup> result;
    for (DateGroup &g : fixed) {
        if (!g.rows.isEmpty())
            result.append(std::move(g));
    }
    QList<qsizetype> order(months.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return monthKeys[a] > monthKeys[b]; });
    for (qsizetype i : order)
        result.append(std::move(months[i]));
    return result;
}

} // namespace quillet
