#pragma once

#include "service/SettingsRecords.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace quillet {

class APIClient;
class AppState;

/// The next meetings of the user's connected calendar as the service lists
/// them, at most three, for a section that offers to record one. A failed
/// load empties the list, and says nothing: the section then shows nothing.
///
/// The list is loaded each time its section comes on screen (`active`), and
/// only then; it keeps no timer.
class UpcomingMeetingsModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    /// load() uses the application state's shared client.
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// The section is on screen.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    /// UpcomingMeeting values, the first three of the service's answer in its order.
    Q_PROPERTY(QVariantList meetings READ qmlMeetings NOTIFY meetingsChanged)
public:
    using Clock = std::function<QDateTime()>;

    explicit UpcomingMeetingsModel(QObject *parent = nullptr);
    ~UpcomingMeetingsModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    /// The client to use instead of the application state's.
    void setApi(APIClient *api) { m_api = api; }
    /// The time start labels go by; without one, the application's clock
    /// (the Format singleton's), else the system's.
    void setClock(Clock clock) { m_now = std::move(clock); }

    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);

    [[nodiscard]] const QList<UpcomingMeeting> &meetings() const { return m_meetings; }
    [[nodiscard]] QVariantList qmlMeetings() const;

    /// When a meeting starts, as its row says it when the row is made: "now",
    /// "in 5 min", or from an hour ahead the local start time alone ("3:30
    /// PM"), on a later day too; empty when `start` is not an internet date-time.
    Q_INVOKABLE QString startLabel(const QString &start) const;

    /// Replaces the list with the first three upcoming meetings; a failure empties it.
    QCoro::Task<void> load();
    Q_INVOKABLE void loadLater();
    /// The section left the screen: an answer still on its way is dropped.
    Q_INVOKABLE void cancel() { ++m_generation; }

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void appStateChanged();
    void activeChanged();
    void meetingsChanged();

private:
    [[nodiscard]] QDateTime now() const;
    void setMeetings(QList<UpcomingMeeting> meetings);

    QPointer<AppState> m_appState;
    QPointer<APIClient> m_api;
    Clock m_now;
    bool m_active = false;
    // Set by QML until its properties are all in: no load before then.
    bool m_completing = false;
    QList<UpcomingMeeting> m_meetings;
    quint64 m_generation = 0;
};

} // namespace quillet
