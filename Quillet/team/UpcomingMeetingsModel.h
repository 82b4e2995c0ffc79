#pragma once

#include "SettingsRecords.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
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
/// load keeps the list it had and says why in `loadError`.
class UpcomingMeetingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// load() uses the application state's shared client.
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// UpcomingMeeting values, the first three of the service's answer in its order.
    Q_PROPERTY(QVariantList meetings READ qmlMeetings NOTIFY meetingsChanged)
    /// Why the last load failed; empty once one succeeds.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
public:
    using Clock = std::function<QDateTime()>;

    explicit UpcomingMeetingsModel(QObject *parent = nullptr);
    ~UpcomingMeetingsModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    /// The client to use instead of the application state's.
    void setApi(APIClient *api) { m_api = api; }
    void setClock(Clock clock) { m_now = std::move(clock); }

    [[nodiscard]] const QList<UpcomingMeeting> &meetings() const { return m_meetings; }
    [[nodiscard]] QVariantList qmlMeetings() const;
    [[nodiscard]] const QString &loadError() const { return m_loadError; }

    /// When a meeting starts, as its row says it: "now", "in 5 min", or the
    /// local start time alone ("3:30 PM") from an hour ahead on; empty when
    /// `start` is not an internet date-time.
    Q_INVOKABLE QString startLabel(const QString &start) const;

    /// Replaces the list with the first three upcoming meetings; a failure keeps it.
    QCoro::Task<void> load();
    Q_INVOKABLE void loadLater();
    /// The section left the screen: an answer still on its way is dropped.
    Q_INVOKABLE void cancel() { ++m_generation; }

Q_SIGNALS:
    void appStateChanged();
    void meetingsChanged();
    void loadErrorChanged();

private:
    void setMeetings(QList<UpcomingMeeting> meetings);
    void setLoadError(const QString &error);

    QPointer<AppState> m_appState;
    QPointer<APIClient> m_api;
    Clock m_now;
    QList<UpcomingMeeting> m_meetings;
    QString m_loadError;
    quint64 m_generation = 0;
};

} // namespace quillet
