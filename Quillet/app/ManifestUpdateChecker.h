#pragma once

#include "core/UpdateChecker.h"

#include <QDateTime>
#include <QString>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillet {

class Preferences;

/// A newer version of Quillet offered by the service's update manifest.
struct UpdateInfo
{
    QString version; ///< as the manifest writes it
    QUrl url; ///< where to download it (http or https)
    QString notes; ///< release notes, empty when the manifest has none

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

/// Looks for newer versions in the manifest "/mac-latest.json" at the service
/// host: at start, every four hours, and when the user asks. A version the user
/// dismissed is offered again only by a check the user asked for.
class ManifestUpdateChecker : public UpdateChecker
{
    Q_OBJECT
    Q_PROPERTY(bool checking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool lastCheckFailed READ lastCheckFailed NOTIFY changed)
    Q_PROPERTY(QDateTime lastCheckedAt READ lastCheckedAt NOTIFY changed)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
public:
    static inline const QString dismissedKey = QStringLiteral("quillet.update.dismissedVersion");
    /// The longest manifest read; a longer answer fails the check unread.
    static constexpr qint64 maxManifestBytes = 64 * 1024;

    /// Checks the manifest of the built-in service with this build's version.
    /// `network` must outlive the checker's requests; without one the checker makes its own.
    explicit ManifestUpdateChecker(
        Preferences &preferences, QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~ManifestUpdateChecker() override;

    /// The newer version on offer, none when nothing is offered.
    [[nodiscard]] const std::optional<UpdateInfo> &offer() const { return m_offer; }
    [[nodiscard]] bool available() const override { return m_offer.has_value(); }
    [[nodiscard]] QString availableVersion() const override { return m_offer ? m_offer->version : QString(); }
    [[nodiscard]] QUrl availableUrl() const override { return m_offer ? m_offer->url : QUrl(); }
    [[nodiscard]] QString availableNotes() const override { return m_offer ? m_offer->notes : QString(); }
    [[nodiscard]] bool isChecking() const { return m_running > 0; }
    [[nodiscard]] bool lastCheckFailed() const override { return m_lastCheckFailed; }
    [[nodiscard]] QDateTime lastCheckedAt() const { return m_lastCheckedAt; }
    /// The running version ("0.0.0" when the build has none).
    [[nodiscard]] QString currentVersion() const override { return m_currentVersion; }

    /// One check. Automatic checks pass (true, false); "Check for Updates…"
    /// passes (false, true) and then reads `available` and `lastCheckFailed`.
    QCoro::Task<void> check(bool respectDismissed, bool reportFailure) override;
    /// Checks now and then every `periodicInterval`; calling it again restarts the timer.
    void startPeriodicChecks() override;
    /// Forgets the offered version and does not offer it again automatically.
    void dismiss() override;

    /// The manifest address: the service base with its path replaced by "/mac-latest.json".
    [[nodiscard]] static std::optional<QUrl> manifestURL(const QUrl &serviceBase);
    /// Whether `candidate` is a newer version than `current`, part by part.
    [[nodiscard]] static bool isNewer(QStringView candidate, QStringView current);

    void setServiceBaseUrl(QUrl url) { m_serviceBase = std::move(url); }
    void setCurrentVersion(const QString &version);
    void setPeriodicInterval(std::chrono::milliseconds interval) { m_periodic.setInterval(interval); }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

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

    Preferences &m_preferences;
    QNetworkAccessManager *m_network;
    QUrl m_serviceBase;
    QString m_currentVersion;
    std::optional<UpdateInfo> m_offer;
    int m_running = 0;
    bool m_lastCheckFailed = false;
    QDateTime m_lastCheckedAt;
    QTimer m_periodic;
    std::chrono::milliseconds m_requestTimeout {10000};
    std::function<QDateTime()> m_clock;
    // Requests in flight: a checker going away ends them, so no check is left
    // waiting for an answer that can no longer come.
    QList<QPointer<QNetworkReply>> m_inFlight;
    bool m_closing = false;
};

} // namespace quillet
