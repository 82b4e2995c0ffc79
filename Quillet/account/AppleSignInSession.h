#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillet {

/// Sign in with Apple through the browser: opens Apple's authorization page,
/// then waits for the service to hand the result back through the app's URL
/// scheme. At most one session is pending, until it is answered, replaced or
/// cancelled; a hand-off is accepted only for it, only with its own state
/// value, and only once. A link carrying another state is left alone.
class AppleSignInSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool pending READ isPending NOTIFY pendingChanged)
public:
    using BrowserOpener = std::function<bool(const QUrl &)>;

    /// Apple's published authorization endpoint.
    static inline const QString AuthorizationEndpoint = QStringLiteral("https://appleid.apple.com/auth/authorize");
    /// The client registered with Apple for the service.
    static inline const QString ClientId = QStringLiteral("app.quillet.web");
    static inline const QString CallbackScheme = QStringLiteral("app.quillet.macos");
    /// Longer links are not ours and are not looked at.
    static constexpr qsizetype MaxCallbackLength = 4096;

    /// `serviceBaseURL` is the service's base URL; its host receives Apple's answer.
    AppleSignInSession(QUrl serviceBaseURL, BrowserOpener openBrowser, QObject *parent = nullptr);
    ~AppleSignInSession() override;

    /// The authorization address for one press, carrying `state`.
    [[nodiscard]] static std::optional<QUrl> authorizationURL(const QUrl &serviceBaseURL, const QString &state);

    /// Starts a session in place of any pending one (which ends silently) and
    /// returns its number, which the signals below carry.
    quint64 start();
    /// Ends the pending session silently, when it is `session` (the sheet
    /// that started it went away) or whichever it is (no argument).
    void cancel(std::optional<quint64> session = std::nullopt);
    /// A link of the app's scheme. Returns true when it answered the pending
    /// session, which then ends with `handoffReceived` or `failed`; a link
    /// with another session's state is not an answer, and the session waits on.
    bool handleURL(const QUrl &url);

    [[nodiscard]] bool isPending() const { return m_state.has_value(); }

Q_SIGNALS:
    /// The service's one-time hand-off code, to be exchanged for a session.
    void handoffReceived(quint64 session, const QString &handoff);
    /// A message for the sign-in sheet.
    void failed(quint64 session, const QString &message);
    void pendingChanged();

private:
    void end();
    void failLater(quint64 session, const QString &message);

    QUrl m_serviceBaseURL;
    BrowserOpener m_openBrowser;
    std::optional<QString> m_state;
    quint64 m_session = 0;
};

} // namespace quillet
