#pragma once

#include "service/SettingsRecords.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace quillet {

class APIClient;
class AppState;

/// The next meetings of the user's connected calendar as the service lists
/// them, at most three, for a section that offers to record one. A failed
/// load keeps the list it had and says why in `loadError`.
///
/// While `active` (its section is on screen) the list stays fresh: it is
/// loaded when the section comes on screen, again once the last load is a few
/// minutes old by the application's clock, and whenever the calendar is
/// connected or disconnected; the start labels follow the clock meanwhile.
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
    /// The start label of each of `meetings`, in the same order, as of the clock's last reading.
    Q_PROPERTY(QStringList labels READ labels NOTIFY labelsChanged)
    /// Why the last load failed; empty once one succeeds.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
public:
    using Clock = std::function<QDateTime()>;

    /// How old a list may grow, by the clock, before an active model reloads it.
    static constexpr std::chrono::seconds reloadAge {5 * 60};

    explicit UpcomingMeetingsModel(QObject *parent = nullptr);
    ~UpcomingMeetingsModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    /// The client to use instead of the application state's.
    void setApi(APIClient *api) { m_api = api; }
    /// The time labels and reloads go by; without one, the application's
    /// clock (the Format singleton's), else the system's.
    void setClock(Clock clock) { m_now = std::move(clock); }
    /// How often an active model reads the clock (labels, the reload age).
    void setTickInterval(std::chrono::milliseconds interval) { m_tick.setInterval(interval); }

    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);

    [[nodiscard]] const QList<UpcomingMeeting> &meetings() const { return m_meetings; }
    [[nodiscard]] QVariantList qmlMeetings() const;
    [[nodiscard]] const QStringList &labels() const { return m_labels; }
    [[nodiscard]] const QString &loadError() const { return m_loadError; }

    /// When a meeting starts, as its row says it: "now", "in 5 min", or from
    /// an hour ahead on the local start time ("3:30 PM"), with "Tomorrow" or
    /// the weekday ("Wed 3:30 PM") before it on a later day; empty when
    /// `start` is not an internet date-time.
    Q_INVOKABLE QString startLabel(const QString &start) const;

    /// Replaces the list with the first three upcoming meetings; a failure keeps it.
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
    void labelsChanged();
    void loadErrorChanged();

private:
    [[nodiscard]] QDateTime now() const;
    void tick();
    void updateLabels();
    void setMeetings(QList<UpcomingMeeting> meetings);
    void setLoadError(const QString &error);

    QPointer<AppState> m_appState;
    QMetaObject::Connection m_calendarWatch;
    QPointer<APIClient> m_api;
    Clock m_now;
    QTimer m_tick;
    bool m_active = false;
    // Set by QML until its properties are all in: no load before then.
    bool m_completing = false;
    QList<UpcomingMeeting> m_meetings;
    QStringList m_labels;
    QString m_loadError;
    // When the last load began, by the clock; invalid before the first.
    QDateTime m_loadedAt;
    quint64 m_generation = 0;
};

} // namespace quillet
