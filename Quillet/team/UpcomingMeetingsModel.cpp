#include "UpcomingMeetingsModel.h"

#include "APIClient.h"
#include "APIError.h"
#include "AppState.h"

#include <QLocale>
#include <QLoggingCategory>

#include <quilletkit/Dates.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcUpcoming, "com.quillet.macos.upcomingMeetings")

namespace quillet {

namespace {
constexpr qsizetype shownMeetings = 3;
const QString loadFailed = QStringLiteral("Couldn't load your upcoming meetings.");
}

UpcomingMeetingsModel::UpcomingMeetingsModel(QObject *parent)
    : QObject(parent)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
{ }

UpcomingMeetingsModel::~UpcomingMeetingsModel() = default;

void UpcomingMeetingsModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
}

QVariantList UpcomingMeetingsModel::qmlMeetings() const
{
    return qmlList(m_meetings);
}

QString UpcomingMeetingsModel::startLabel(const QString &start) const
{
    const std::optional<QDateTime> when = quilletkit::parseISO8601Date(start);
    if (!when)
        return {};
    const double seconds = static_cast<double>(m_now().msecsTo(*when)) / 1000.0;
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
    return locale.toString(when->toLocalTime().time(), QLocale::ShortFormat);
}

QCoro::Task<void> UpcomingMeetingsModel::load()
{
    QPointer<APIClient> api = m_api ? m_api.data() : (m_appState ? &m_appState->api() : nullptr);
    if (!api)
        co_return;
    QPointer<UpcomingMeetingsModel> self(this);
    const quint64 generation = ++m_generation;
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
    Q_EMIT meetingsChanged();
}

} // namespace quillet
