#include "team/UpcomingMeetingsModel.h"

#include "service/APIClient.h"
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
} // namespace

UpcomingMeetingsModel::UpcomingMeetingsModel(QObject *parent)
    : QObject(parent)
{ }

UpcomingMeetingsModel::~UpcomingMeetingsModel() = default;

void UpcomingMeetingsModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
}

void UpcomingMeetingsModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active) {
        if (!m_completing)
            loadLater();
    } else {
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
    // A later day shows its time alone too.
    return locale.toString(when->toLocalTime().time(), QLocale::ShortFormat);
}

QCoro::Task<void> UpcomingMeetingsModel::load()
{
    QPointer<APIClient> api = m_api ? m_api.data() : (m_appState ? &m_appState->api() : nullptr);
    if (!api)
        co_return;
    QPointer<UpcomingMeetingsModel> self(this);
    const quint64 generation = ++m_generation;
    QList<UpcomingMeeting> meetings;
    try {
        meetings = co_await api->listUpcomingMeetings();
    } catch (...) {
        // Nothing is said: the section just shows no meetings.
        qCInfo(lcUpcoming) << "upcoming meetings could not be loaded";
    }
    if (!self || generation != m_generation)
        co_return;
    setMeetings(meetings.mid(0, shownMeetings));
}

void UpcomingMeetingsModel::loadLater()
{
    QCoro::connect(load(), this, [] {});
}

void UpcomingMeetingsModel::setMeetings(QList<UpcomingMeeting> meetings)
{
    m_meetings = std::move(meetings);
    // Rows are made anew, with start labels as of now.
    Q_EMIT meetingsChanged();
}

} // namespace quillet
