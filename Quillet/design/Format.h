#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "design/OutsideText.h"

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace quillet {

/// Clock text of a length in seconds: "m:ss" below an hour, "h:mm:ss" from an
/// hour on, rounded to the nearest second (halves away from zero); "0:00" for
/// a negative or non-finite value.
[[nodiscard]] QString formatDuration(double seconds);

/// Relative wording in the locale's words, with full unit names ("3 hours
/// ago", "in 30 seconds", "vor 2 Tagen") for dates less than six days old and
/// every future date; otherwise the absolute date text.
[[nodiscard]] QString formatRelativeDate(
    const QDateTime &date, const QDateTime &now, const QLocale &locale = QLocale());
/// As above for a service timestamp; empty when the text is not a date.
[[nodiscard]] QString formatRelativeDate(QStringView iso, const QDateTime &now, const QLocale &locale = QLocale());
/// The locale's medium date with its short time, in local time ("Mar 4, 2026,
/// 3:05 PM"; "04.03.2026, 15:05" in German).
[[nodiscard]] QString formatAbsoluteDate(const QDateTime &date, const QLocale &locale = QLocale());
/// As above for a service timestamp; empty when the text is not a date.
[[nodiscard]] QString formatAbsoluteDate(QStringView iso, const QLocale &locale = QLocale());

/// Time gone by, in the locale's short unit names, its two largest units
/// ("42 sec", "5 min, 3 sec", "1 hr, 2 min", "3 days, 4 hr"); a negative
/// span reads as its size.
[[nodiscard]] QString formatRunningTime(qint64 seconds, const QLocale &locale = QLocale());

/// Makes the locale's date formatters ahead of their first use, which costs
/// milliseconds of ICU's data loading: for a worker thread at start-up.
void prepareDateFormatters(const QLocale &locale = QLocale());

/// Age from which dates are written absolutely (six days, in seconds).
inline constexpr qint64 relativeDateLimitSeconds = 518400;

/// The duration, date and cut texts for QML ("Format.duration(75)").
class Format : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Moves on every few seconds: a binding that reads it writes its
    /// relative dates again, so every screen tells one age at one moment.
    Q_PROPERTY(int tick READ tick NOTIFY tickChanged)
public:
    using Clock = std::function<QDateTime()>;

    /// Reads the time from `clock` (the system clock when empty). Not
    /// default-constructible on purpose: QML would then make a Format of its
    /// own, on the system clock, instead of asking `create` for the app's.
    explicit Format(Clock clock, QObject *parent = nullptr);

    Q_INVOKABLE QString duration(double seconds) const { return formatDuration(seconds); }
    Q_INVOKABLE QString relativeDate(const QString &iso) const;
    Q_INVOKABLE QString relativeDateTime(const QDateTime &date) const;
    Q_INVOKABLE QString absoluteDate(const QString &iso) const { return formatAbsoluteDate(iso); }
    /// The time since `date`, as it runs (formatRunningTime); empty for no date.
    Q_INVOKABLE QString runningTime(const QDateTime &date) const;
    /// Outside text cut for display, by the rule the C++ side uses (PlainText.cut).
    Q_INVOKABLE QString cut(const QString &text, int limit) const { return cutForDisplay(text, limit); }

    [[nodiscard]] QDateTime now() const;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    [[nodiscard]] int tick() const { return m_tick; }
    /// How often relative dates are written again (10 s).
    void setTickInterval(std::chrono::milliseconds interval) { m_ticker.setInterval(interval); }

    /// The app's time: that of the installed Format, else the system's.
    [[nodiscard]] static QDateTime appNow();

    static Format *create(QQmlEngine *engine, QJSEngine *);

Q_SIGNALS:
    void tickChanged();

private:
    Clock m_clock;
    QTimer m_ticker;
    int m_tick = 0;
};

} // namespace quillet
