/*
 * Reads the calendar status from the service, opens its connect page and asks it to disconnect,
 * each as a coroutine using the application state's client. Connecting and disconnecting share one
 * busy flag, so neither starts while the other runs; loading the status ignores that flag. After
 * each suspension a guard pointer is checked before the model is touched again.
 */
#include "settings/CalendarConnectionModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "platform/UrlOpener.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcCalendarConnection, "com.quillet.macos.calendarConnection")

namespace quillet {

CalendarConnectionModel::CalendarConnectionModel(AppState *appState, UrlOpener *urls, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_urls(urls)
{ }

CalendarConnectionModel::~CalendarConnectionModel() = default;

QCoro::Task<void> CalendarConnectionModel::loadStatus()
{
    if (!m_appState)
        co_return;
    QPointer<CalendarConnectionModel> self(this);
    std::optional<CalendarStatus> status;
    try {
        status = co_await m_appState->api().getCalendarStatus();
    } catch (const std::exception &) {
        qCInfo(lcCalendarConnection) << "reading the calendar status failed";
    }
    if (!self)
        co_return;
    if (status)
        m_status = status;
    // A good load followed by a failed one leaves hasStatus and statusLoadFailed both true; the
    // next good load clears the failure mark.
    m_loadFailed = !status;
    Q_EMIT statusChanged();
}

QCoro::Task<void> CalendarConnectionModel::connectCalendar()
{
    if (!m_appState || m_busy)
        co_return;
    QPointer<CalendarConnectionModel> self(this);
    setBusy(true);
    setError({});
    std::optional<CalendarConnectUrl> answer;
    try {
        answer = co_await m_appState->api().getCalendarConnectURL();
    } catch (const std::exception &) {
        qCInfo(lcCalendarConnection) << "asking for the calendar connect page failed";
    }
    if (!self)
        co_return;
    if (!answer) {
        setError(connectFailedText);
    } else {
        // Only a web page is opened: an address of another scheme from the service is refused.
        const QUrl url(answer->url, QUrl::StrictMode);
        // The tests run left to right, so the browser is reached only with a non-empty address
        // that isOpenable accepts and an opener to hand it to. Whichever test fails, the user gets
        // the same text.
        if (answer->url.isEmpty() || !UrlOpener::isOpenable(url) || !m_urls || !m_urls->open(url))
            setError(openFailedText);
    }
    setBusy(false);
}

QCoro::Task<void> CalendarConnectionModel::disconnectCalendar()
{
    if (!m_appState || m_busy)
        co_return;
    QPointer<CalendarConnectionModel> self(this);
    QPointer<AppState> appState = m_appState;
    setBusy(true);
    setError({});
    bool disconnected = false;
    try {
        co_await appState->api().disconnectCalendar();
        disconnected = true;
    } catch (const std::exception &) {
        qCInfo(lcCalendarConnection) << "disconnecting the calendar failed";
    }
    if (!self)
        co_return;
    std::optional<CalendarStatus> status;
    // The application state can go during the first request even when the model stays, so it is
    // tested again before the second one.
    if (disconnected && m_appState) {
        try {
            status = co_await m_appState->api().getCalendarStatus();
        } catch (const std::exception &) {
            qCInfo(lcCalendarConnection) << "reading the calendar status after disconnecting failed";
        }
        if (!self)
            co_return;
    }
    // Only a freshly read status ends this without an error. A failed disconnect and a failed
    // second read both leave m_status as it was and set the error text.
    if (status) {
        m_status = status;
        Q_EMIT statusChanged();
    } else {
        setError(disconnectFailedText);
    }
    setBusy(false);
}

void CalendarConnectionModel::loadStatusLater()
{
    // Lets a caller that can't await a task, such as QML, start the load. Failed requests are
    // already caught inside loadStatus, so the callback has nothing to report.
    QCoro::connect(loadStatus(), this, [] {});
}

void CalendarConnectionModel::connectLater()
{
    QCoro::connect(connectCalendar(), this, [] {});
}

void CalendarConnectionModel::disconnectLater()
{
    QCoro::connect(disconnectCalendar(), this, [] {});
}

void CalendarConnectionModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void CalendarConnectionModel::setError(const QString &error)
{
    // Connecting and disconnecting both begin by clearing the error; this check keeps that from
    // sending a signal when there was none to clear.
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace quillet
