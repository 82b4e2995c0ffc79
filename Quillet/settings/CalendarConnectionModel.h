#pragma once

#include "service/SettingsRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace quillet {

class AppState;
class UrlOpener;

/// The Google Calendar connection as the service reports it. Connecting opens
/// the service's connect page in the browser; the outcome shows at the next
/// status load (the screen reloads when the application comes back to the front).
class CalendarConnectionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(bool configured READ configured NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
    /// The last status load failed.
    Q_PROPERTY(bool statusLoadFailed READ statusLoadFailed NOTIFY statusChanged)
    /// The card is shown: the service has calendars set up, or the status could not be read.
    Q_PROPERTY(bool cardShown READ cardShown NOTIFY statusChanged)
    /// A connect or disconnect runs.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// Text of the last failed connect or disconnect; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    static inline const QString connectFailedText = QStringLiteral("Couldn't connect Google Calendar. Try again.");
    static inline const QString openFailedText = QStringLiteral("Couldn't open the Google Calendar connect page.");
    static inline const QString disconnectFailedText
        = QStringLiteral("Couldn't disconnect Google Calendar. Try again.");

    CalendarConnectionModel(AppState *appState, UrlOpener *urls, QObject *parent = nullptr);
    ~CalendarConnectionModel() override;

    [[nodiscard]] const std::optional<CalendarStatus> &status() const { return m_status; }
    [[nodiscard]] bool hasStatus() const { return m_status.has_value(); }
    [[nodiscard]] bool configured() const { return m_status && m_status->configured; }
    [[nodiscard]] bool connected() const { return m_status && m_status->connected; }
    [[nodiscard]] bool statusLoadFailed() const { return m_loadFailed; }
    [[nodiscard]] bool cardShown() const { return configured() || m_loadFailed; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString error() const { return m_error; }

    /// Reads the status; a failure keeps the last known one and marks the load failed.
    QCoro::Task<void> loadStatus();
    /// Asks the service for its connect page and opens it in the browser.
    QCoro::Task<void> connectCalendar();
    /// Disconnects, then reads the status again.
    QCoro::Task<void> disconnectCalendar();

    Q_INVOKABLE void loadStatusLater();
    Q_INVOKABLE void connectLater();
    Q_INVOKABLE void disconnectLater();

Q_SIGNALS:
    void statusChanged();
    void busyChanged();
    void errorChanged();

private:
    void setBusy(bool busy);
    void setError(const QString &error);

    QPointer<AppState> m_appState;
    UrlOpener *m_urls = nullptr;
    std::optional<CalendarStatus> m_status;
    bool m_loadFailed = false;
    bool m_busy = false;
    QString m_error;
};

} // namespace quillet
