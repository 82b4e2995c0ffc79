#include "team/UpcomingMeetingsModel.h"

#include "service/APIClient.h"
#include "service/APIError.h"
#include "session/AppState.h"
#include "design/Format.h"
#include "design/SingletonInstance.h"

#include <QLocale>
#include <QLoggingCategory>

#include <quilletkit/Dates.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcUpcoming, "com.quillet.macos.upcomingMeetings")

namespace quillet {

namespace {
constexpr qsizetype shownMeetings = 3;
// Labels count whole minutes: a reading every few seconds keeps them on time.
constexpr std::chrono::seconds defaultTick {10};
const QString loadFailed = QStringLiteral("Couldn't load your upcoming meetings.");
} // namespace

UpcomingMeetingsModel::UpcomingMeetingsModel(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(defaultTick);
    connect(&m_tick, &QTimer::timeout, this, &UpcomingMeetingsModel::tick);
}

UpcomingMeetingsModel::~UpcomingMeetingsModel() = default;

void UpcomingMeetingsModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    disconnect(m_calendarWatch);
    m_appState = appState;
    // A calendar connected or disconnected meanwhile changes the list at once,
    // so it is right when the section next shows.
    if (appState)
        m_calendarWatch = connect(appState, &AppState::calendarConnectionChanged, this, [this] { loadLater(); });
    Q_EMIT appStateChanged();
}

void UpcomingMeetingsModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active) {
        updateLabels();
        m_tick.start();
        if (!m_completing)
            loadLater();
    } else {
        m_tick.stop();
        cancel();
    }
    Q_EMIT activeChanged();
}

void UpcomingMeetingsModel::classBegin()
{
    m_completing = true;
}

void UpcomingMeetingsModel::componentComplete()
{
    m_completing = false;
    if (m_active)
        loadLater();
}

QVariantList UpcomingMeetingsModel::qmlMeetings() const
{
    return qmlList(m_meetings);
}

QDateTime UpcomingMeetingsModel::now() const
{
    if (m_now)
        return m_now();
    if (const Format *format = SingletonInstance<Format>::installed())
        return format->now();
    return QDateTime::currentDateTimeUtc();
}

QString UpcomingMeetingsModel::startLabel(const QString &start) const
{
    const std::optional<QDateTime> when = quilletkit::parseISO8601Date(start);
    if (!when)
        return {};
    const double seconds = static_cast<double>(now().msecsTo(*when)) / 1000.0;
    // Halves away from zero: 30 s ahead is "in 1 min", 29 s is "now".
    const double minutes = std::round(seconds / 60.0);
    if (minutes <= 0)
        return QStringLiteral("now");
    if (minutes < 60)
        return QStringLiteral("in %1 min").arg(static_cast<int>(minutes));
    // Without locale data (LANG=C) Qt's short time carries seconds ("14:59:30");
    // read it as English there, as the other dates of the application do.
    const QLocale locale
        = QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    const QDateTime local = when->toLocalTime();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // A time alone reads as today's: a meeting on a later day says which.
    const qint64 days = now().toLocalTime().date().daysTo(local.date());
    if (days <= 0)
        return time;
    if (days == 1)
        return QStringLiteral("Tomorrow %1").arg(time);
    return QStringLiteral("%1 %2").arg(locale.dayName(local.date().dayOfWeek(), QLocale::ShortFormat), time);
}

QCoro::Task<void> UpcomingMeetingsModel::load()
{
    QPointer<APIClient> api = m_api ? m_api.data() : (m_appState ? &m_appState->api() : nullptr);
    if (!api)
        co_return;
    QPointer<UpcomingMeetingsModel> self(this);
    const quint64 generation = ++m_generation;
    m_loadedAt = now();
    std::optional<QList<UpcomingMeeting>> meetings;
    std::exception_ptr failure;
    try {
        meetings = co_await api->listUpcomingMeetings();
    } catch (...) {
        qCInfo(lcUpcoming) << "upcoming meetings could not be loaded";
        failure = std::current_exception();
    }
    if (!self || generation != m_generation)
        co_return;
    if (meetings)
        setMeetings(meetings->mid(0, shownMeetings));
    setLoadError(meetings ? QString() : APIError::messageOf(failure, loadFailed));
}

void UpcomingMeetingsModel::loadLater()
{
    QCoro::connect(load(), this, [] {});
}

void UpcomingMeetingsModel::tick()
{
    updateLabels();
    // By the clock, not by the timer: a clock that jumped (a suspended
    // computer waking up) reloads at once; one set back reloads too.
    const QDateTime current = now();
    if (!m_loadedAt.isValid() || current < m_loadedAt
        || m_loadedAt.secsTo(current) >= std::chrono::seconds(reloadAge).count())
        loadLater();
}

void UpcomingMeetingsModel::updateLabels()
{
    QStringList labels;
    labels.reserve(m_meetings.size());
    for (const UpcomingMeeting &meeting : std::as_const(m_meetings))
        labels << startLabel(meeting.start);
    if (labels == m_labels)
        return;
    m_labels = std::move(labels);
    Q_EMIT labelsChanged();
}

void UpcomingMeetingsModel::setLoadError(const QString &error)
{
    if (m_loadError == error)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

void UpcomingMeetingsModel::setMeetings(QList<UpcomingMeeting> meetings)
{
    m_meetings = std::move(meetings);
    // The labels first: rows made for the new list read theirs at once.
    updateLabels();
    Q_EMIT meetingsChanged();
}

} // namespace quillet
