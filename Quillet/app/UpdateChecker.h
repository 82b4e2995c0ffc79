#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace quillet {

class Preferences;
class UrlOpener;

/// A newer version of Quillet offered by the service's update manifest.
struct UpdateInfo
{
    QString version; ///< as the manifest writes it
    QUrl url;        ///< where to download it (http or https)
    QString notes;   ///< release notes, empty when the manifest has none

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

/// Looks for newer versions in the manifest "/mac-latest.json" at the service
/// host: at start, every four hours, and when the user asks. A version the user
/// dismissed is offered again only by a check the user asked for.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY availableChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableChanged)
    Q_PROPERTY(QString availableNotes READ availableNotes NOTIFY availableChanged)
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)
    Q_PROPERTY(bool lastCheckFailed READ lastCheckFailed NOTIFY lastCheckFailedChanged)
    Q_PROPERTY(QDateTime lastCheckedAt READ lastCheckedAt NOTIFY lastCheckedAtChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
public:
    static inline const QString dismissedKey = QStringLiteral("quillet.update.dismissedVersion");

    /// Checks the manifest of the built-in service with this build's version.
    /// `network` must outlive the checker's requests; `opener` opens the download.
    UpdateChecker(Preferences &preferences, QNetworkAccessManager *network, UrlOpener &opener,
                  QObject *parent = nullptr);
    ~UpdateChecker() override;

    [[nodiscard]] const std::optional<UpdateInfo> &available() const { return m_available; }
    [[nodiscard]] bool updateAvailable() const { return m_available.has_value(); }
    [[nodiscard]] QString availableVersion() const { return m_available ? m_available->version : QString(); }
    [[nodiscard]] QString availableNotes() const { return m_available ? m_available->notes : QString(); }
    [[nodiscard]] bool isChecking() const { return m_running > 0; }
    [[nodiscard]] bool lastCheckFailed() const { return m_lastCheckFailed; }
    [[nodiscard]] QDateTime lastCheckedAt() const { return m_lastCheckedAt; }
    /// The running version ("0.0.0" when the build has none).
    [[nodiscard]] QString currentVersion() const { return m_currentVersion; }

    /// One check. Automatic checks pass (true, false); "Check for Updates…"
    /// passes (false, true) and then reads `available` and `lastCheckFailed`.
    QCoro::Task<void> check(bool respectDismissed, bool reportFailure);
    /// Checks now and then every `periodicInterval`; calling it again restarts the timer.
    void startPeriodicChecks();
    /// Forgets the offered version and does not offer it again automatically.
    Q_INVOKABLE void dismiss();
    /// Opens the offered download address in the browser (only http or https).
    Q_INVOKABLE bool openDownload();

    /// The manifest address: the service base with its path replaced by "/mac-latest.json".
    [[nodiscard]] static std::optional<QUrl> manifestURL(const QUrl &serviceBase);
    /// Whether `candidate` is a newer version than `current`, part by part.
    [[nodiscard]] static bool isNewer(QStringView candidate, QStringView current);

    void setServiceBaseUrl(QUrl url) { m_serviceBase = std::move(url); }
    void setCurrentVersion(const QString &version);
    void setPeriodicInterval(std::chrono::milliseconds interval) { m_periodic.setInterval(interval); }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void availableChanged();
    void checkingChanged();
    void lastCheckFailedChanged();
    void lastCheckedAtChanged();

private:
    enum class Outcome { Failed, Nothing, Found };
    struct Manifest
    {
        QString version;
        QString url;
        QString notes;
    };

    QCoro::Task<std::optional<Manifest>> fetchManifest();
    Outcome take(const Manifest &manifest, bool respectDismissed);
    void setLastCheckFailed(bool failed);

    Preferences &m_preferences;
    QNetworkAccessManager *m_network;
    UrlOpener &m_opener;
    QUrl m_serviceBase;
    QString m_currentVersion;
    std::optional<UpdateInfo> m_available;
    int m_running = 0;
    bool m_lastCheckFailed = false;
    QDateTime m_lastCheckedAt;
    QTimer m_periodic;
    std::chrono::milliseconds m_requestTimeout{10000};
    std::function<QDateTime()> m_clock;
};

} // namespace quillet
