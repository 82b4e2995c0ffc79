#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace quillet {

/// One heading of the library list and the rows under it (indices into the
/// list that was grouped), in the list's order.
struct DateGroup
{
    QString title;
    QList<qsizetype> rows;
    /// The group's first instant (milliseconds since the epoch): the groups
    /// are listed latest first, so a new one finds its place by it.
    qint64 startMs = 0;

    friend bool operator==(const DateGroup &, const DateGroup &) = default;
};

/// Sorts creation times into the library's rolling date groups: "Today",
/// "Yesterday", "This Week" (the five days before yesterday), "Last Month"
/// (back to one calendar month before today), then one group per older month,
/// newest first. A day begins at its first midnight (where the clocks go
/// back to midnight, it comes twice). Inside each group the rows keep the list's order (the
/// service's); nothing is sorted. A time that does not parse counts as the
/// distant past (1 January of year 1), so its month group comes last. Pure:
/// the clock, time zone and locale are arguments.
[[nodiscard]] QList<DateGroup> groupByDate(
    const QList<QString> &createdAt, const QDateTime &now, const QTimeZone &zone, const QLocale &locale = QLocale());

} // namespace quillet
