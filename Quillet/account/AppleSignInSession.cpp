#include "account/AppleSignInSession.h"

#include <QUrlQuery>
#include <QUuid>

namespace quillet {

namespace {

// The first item of that name; an item without a value counts as missing.
std::optional<QString> firstValue(const QList<std::pair<QString, QString>> &items, QStringView name)
{
    for (const auto &[key, value] : items) {
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

} // namespace

AppleSignInSession::AppleSignInSession(QUrl serviceBaseURL, BrowserOpener openBrowser, QObject *parent)
    : QObject(parent)
    , m_serviceBaseURL(std::move(serviceBaseURL))
    , m_openBrowser(std::move(openBrowser))
{ }

AppleSignInSession::~AppleSignInSession() = default;

std::optional<QUrl> AppleSignInSession::authorizationURL(const QUrl &serviceBaseURL, const QString &state)
{
    if (!serviceBaseURL.isValid() || serviceBaseURL.host().isEmpty())
        return std::nullopt;
    QUrl redirect;
    redirect.setScheme(serviceBaseURL.scheme());
    redirect.setAuthority(serviceBaseURL.authority());
    redirect.setPath(QStringLiteral("/api/auth/apple/native/callback"));

    QUrl url(AuthorizationEndpoint);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code id_token"));
    query.addQueryItem(QStringLiteral("response_mode"), QStringLiteral("form_post"));
    query.addQueryItem(QStringLiteral("client_id"), ClientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirect.toString(QUrl::FullyEncoded));
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("name email"));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

quint64 AppleSignInSession::start()
{
    end();
    const quint64 session = ++m_session;
    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const std::optional<QUrl> url = authorizationURL(m_serviceBaseURL, state);
    if (!url) {
        failLater(session, QStringLiteral("Couldn't start Apple sign-in. Please try again."));
        return session;
    }
    m_state = state;
    Q_EMIT pendingChanged();
    if (!m_openBrowser(*url)) {
        end();
        failLater(session, QStringLiteral("Couldn't complete Apple sign-in."));
    }
    return session;
}

// Reported on the next turn, once the caller knows the session's number.
void AppleSignInSession::failLater(quint64 session, const QString &message)
{
    QMetaObject::invokeMethod(
        this, [this, session, message] { Q_EMIT failed(session, message); }, Qt::QueuedConnection);
}

void AppleSignInSession::cancel(std::optional<quint64> session)
{
    if (!session || *session == m_session)
        end();
}

void AppleSignInSession::end()
{
    if (m_state) {
        m_state.reset();
        Q_EMIT pendingChanged();
    }
}

bool AppleSignInSession::handleURL(const QUrl &url)
{
    // Anything on this machine can open a link of our scheme: only the
    // session this app started, and only once, may act on one.
    if (!m_state || url.scheme() != CallbackScheme || url.toEncoded().size() > MaxCallbackLength)
        return false;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Every press carries a state of its own: a link with another one answers
    // an earlier press's page (or is none of ours), and ending the pending
    // session on it would drop the real answer when it comes.
    const std::optional<QString> state = firstValue(items, u"state");
    if (state && *state != *m_state)
        return false;
    const quint64 session = m_session;
    end();

    if (firstValue(items, u"error")) {
        Q_EMIT failed(session, QStringLiteral("Couldn't complete Apple sign-in."));
        return true;
    }
    const std::optional<QString> handoff = firstValue(items, u"handoff");
    if (!handoff) {
        Q_EMIT failed(session, QStringLiteral("Apple sign-in didn't return a response. Please try again."));
        return true;
    }
    if (!state) {
        Q_EMIT failed(session, QStringLiteral("Couldn't verify the Apple sign-in response. Please try again."));
        return true;
    }
    Q_EMIT handoffReceived(session, *handoff);
    return true;
}

} // namespace quillet
