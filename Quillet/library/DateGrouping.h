#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace quillet {

/// One heading of the library list and the rows under it (indices into the
/// list that was grouped), newest first.
struct DateGroup
{
    QString title;
    QList<qsizetype> rows;

    friend bool operator==(const DateGroup &, const DateGroup &) = default;
};

/// Sorts creation times into the library's rolling date groups: "Today",
/// "Yesterday", "This Week" (the five days before yesterday), "Last Month"
/// (back to one calendar month before today), then one group per older month,
/// newest first; inside each group the rows go newest first too, rows of
/// the same instant in the list's order. Times that do not parse count as the distant past, so they
/// come last. Pure: the clock, time zone and locale are arguments.
[[nodiscard]] QList<DateGroup> groupByDate(
    const QList<QString> &createdAt, const QDateTime &now, const QTimeZone &zone, const QLocale &locale = QLocale());

} // namespace quillet
