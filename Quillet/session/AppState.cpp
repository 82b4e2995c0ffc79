#include "session/AppState.h"

#include "service/APIClient.h"
#include "service/APIError.h"
#include "platform/NetworkWatch.h"
#include "design/SingletonInstance.h"
#include "core/TokenStore.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcAppState, "com.quillet.macos.appState")

namespace quillet {

namespace {
QString newRefreshToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isAuthenticationFailure(const APIError &error)
{
    return error.code() == QLatin1String("AUTH_REQUIRED") || error.httpStatus() == 401;
}

// The service was not reached, or could not answer now: asking again later
// may well succeed. Anything else is the service's answer about the session.
bool isServiceUnavailable(const APIError &error)
{
    if (const std::optional<int> status = error.httpStatus())
        return *status == 408 || *status == 429 || *status >= 500;
    return error.code() == QLatin1String("NETWORK_ERROR");
}
} // namespace

AppState::AppState(QUrl baseURL, TokenStore *tokens, QNetworkAccessManager *session, QObject *parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_tokens(tokens)
    , m_libraryRefreshToken(newRefreshToken())
{
    // The stored token is read asynchronously by the restore, which hands it
    // to the client; until then the client has whatever the store holds in memory.
    m_api = std::make_unique<APIClient>(m_baseURL, tokens ? tokens->token() : std::nullopt, session);
    // A session the service no longer accepts goes back to sign-in, as at
    // launch: every screen would otherwise offer a "Try again" that cannot work.
    // The restore decides for itself; the sign-out comes a turn later so that
    // no screen is torn down inside the request that failed.
    connect(m_api.get(), &APIClient::authenticationRejected, this, [this] {
        if (m_restoring > 0 || !isSignedIn())
            return;
        QMetaObject::invokeMethod(this, &AppState::sessionRefused, Qt::QueuedConnection);
    });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &AppState::retryRestore);
    // The launch gave up on a slow keyring and showed sign-in; the session it
    // holds is restored as soon as it answers, unless the user signed in since.
    if (tokens)
        connect(tokens, &TokenStore::storedTokenArrived, this, [this] {
            if (m_authState == AuthState::SignedOut && m_restoring == 0)
                QCoro::connect(restoreSession(), this, [] {});
        });
}

AppState::~AppState() = default;

QVariant AppState::userName() const
{
    if (!m_user || !m_user->name)
        return {};
    return *m_user->name;
}

QString AppState::userEmail() const
{
    return m_user ? m_user->email : QString();
}

void AppState::setPendingRecordingToOpen(const QString &id)
{
    if (m_pendingRecordingToOpen == id && m_pendingRecordingToOpen.isNull() == id.isNull())
        return;
    m_pendingRecordingToOpen = id;
    Q_EMIT pendingRecordingToOpenChanged();
}

QVariantList AppState::orgsForQml() const
{
    QVariantList list;
    list.reserve(m_orgs.size());
    for (const OrgSummary &org : m_orgs)
        list.append(QVariant::fromValue(org));
    return list;
}

void AppState::setSignedIn(User user)
{
    const bool changed = m_authState != AuthState::SignedIn || m_user != user;
    m_authState = AuthState::SignedIn;
    m_user = std::move(user);
    // A new sign-in stores its own token: what an earlier one left is moot.
    dismissSessionStillStored();
    if (changed)
        Q_EMIT authStateChanged();
}

void AppState::setSignedOut()
{
    const bool changed = m_authState != AuthState::SignedOut;
    m_authState = AuthState::SignedOut;
    m_user.reset();
    if (changed)
        Q_EMIT authStateChanged();
}

void AppState::setOrgs(QList<OrgSummary> orgs)
{
    const bool wasEmpty = m_orgs.isEmpty();
    m_orgs = std::move(orgs);
    if (!(wasEmpty && m_orgs.isEmpty()))
        Q_EMIT orgsChanged();
}

void AppState::setRestoreRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_firstRetryDelay = std::max(first, std::chrono::milliseconds(1));
    m_longestRetryDelay = std::max(longest, m_firstRetryDelay);
}

void AppState::setNetworkWatch(NetworkWatch *watch)
{
    if (m_networkWatch)
        disconnect(m_networkWatch, nullptr, this, nullptr);
    m_networkWatch = watch;
    if (!watch)
        return;
    connect(watch, &NetworkWatch::cameOnline, this, [this] {
        if (!m_restoreWaiting)
            return;
        // The service may need a moment more than the network: short waits again.
        m_restoreRetries = 0;
        retryRestore();
    });
}

void AppState::setRestoreWaiting(bool waiting)
{
    if (std::exchange(m_restoreWaiting, waiting) != waiting)
        Q_EMIT restoreWaitingChanged();
}

void AppState::stopRestoreRetries()
{
    m_retryTimer.stop();
    m_restoreRetries = 0;
    setRestoreWaiting(false);
}

void AppState::waitToRetryRestore()
{
    // 1 s, 2 s, 4 s, … up to the longest wait.
    auto delay = m_firstRetryDelay;
    for (int i = 0; i < m_restoreRetries && delay < m_longestRetryDelay; ++i)
        delay *= 2;
    delay = std::min(delay, m_longestRetryDelay);
    ++m_restoreRetries;
    qCInfo(lcAppState) << "trying the stored session again in" << delay.count() << "ms";
    m_retryTimer.start(delay);
    setRestoreWaiting(true);
    if (m_networkWatch)
        m_networkWatch->start();
}

void AppState::retryRestore()
{
    if (!m_restoreWaiting || m_restoring > 0)
        return;
    m_retryTimer.stop();
    QCoro::connect(attemptRestore(), this, [] {});
}

QCoro::Task<void> AppState::restoreSession()
{
    // A restore asked for again starts afresh; a retry still waiting gives way.
    ++m_sessionGeneration;
    stopRestoreRetries();
    co_await attemptRestore();
}

QCoro::Task<void> AppState::attemptRestore()
{
    QPointer<AppState> self(this);
    const quint64 generation = m_sessionGeneration;
    ++m_restoring;
    auto restored = qScopeGuard([self] {
        if (self)
            --self->m_restoring;
    });
    const auto superseded = [&] { return !self || m_sessionGeneration != generation; };
    std::optional<QString> token;
    if (m_tokens)
        token = co_await m_tokens->load();
    if (superseded())
        co_return;
    if (!token || token->isEmpty()) {
        stopRestoreRetries();
        setSignedOut();
        co_return;
    }
    // The token just read is the one to ask with, whatever the client held before.
    m_api->setToken(token);

    std::optional<User> user;
    std::optional<APIError> failure; // none for a failure that is not the service's
    try {
        user = co_await m_api->fetchCurrentUser();
    } catch (const APIError &error) {
        failure = error;
    } catch (const std::exception &) { }
    if (superseded())
        co_return;

    if (user) {
        stopRestoreRetries();
        setSignedIn(std::move(*user));
        co_await loadOrgs();
        co_return;
    }
    if (failure && isAuthenticationFailure(*failure)) {
        stopRestoreRetries();
        // The window shown again restores a session that may have a recording
        // running under it: the refusal then waits for it as any other does.
        if (isSignedIn() && recordingRunning()) {
            sessionRefused();
            co_return;
        }
        qCInfo(lcAppState) << "stored session was refused; signing out";
        if (m_tokens)
            co_await m_tokens->remove();
        if (superseded())
            co_return;
        setOrgs({});
        // Signing out runs on a later turn, after the restore has returned.
        QMetaObject::invokeMethod(
            this, [this] { signOutLater(); }, Qt::QueuedConnection);
        co_return;
    }
    qCInfo(lcAppState) << "could not restore the session:"
                       << (failure ? failure->code() : QStringLiteral("unexpected error"));
    // Still deciding (at launch, with no network yet, say): the session is
    // kept and tried again instead of sending the user to sign in.
    if (m_authState == AuthState::Loading && failure && isServiceUnavailable(*failure)) {
        waitToRetryRestore();
        co_return;
    }
    stopRestoreRetries();
    // A user already signed in stays signed in; the token is kept for the next try.
    if (!isSignedIn())
        setSignedOut();
}

std::unique_ptr<APIClient> AppState::makeScreenClient() const
{
    auto client = std::make_unique<APIClient>(m_baseURL, m_tokens ? m_tokens->token() : std::nullopt, m_api->session());
    connect(client.get(), &APIClient::authenticationRejected, m_api.get(), &APIClient::authenticationRejected);
    return client;
}

void AppState::setRecordingRunning(QObject *recorder, bool running)
{
    if (!recorder)
        return;
    if (running) {
        if (!m_runningRecordings.contains(recorder)) {
            m_runningRecordings.insert(recorder, connect(recorder, &QObject::destroyed, this, [this, recorder] {
                setRecordingRunning(recorder, false);
            }));
        }
        return;
    }
    const auto found = m_runningRecordings.find(recorder);
    if (found == m_runningRecordings.end())
        return;
    disconnect(found.value());
    m_runningRecordings.erase(found);
    // The last recording has ended: a session refused meanwhile ends now,
    // a turn later, so that nothing is torn down inside the recorder's call.
    if (m_runningRecordings.isEmpty() && std::exchange(m_refusedWhileRecording, false))
        QMetaObject::invokeMethod(this, &AppState::sessionRefused, Qt::QueuedConnection);
}

void AppState::sessionRefused()
{
    if (!isSignedIn())
        return;
    // Signing out now would take the screens, and a live recording with
    // them: the recording goes on to the user's stop, its audio kept for
    // the next sign-in, and sign-in comes after.
    if (recordingRunning()) {
        if (!std::exchange(m_refusedWhileRecording, true))
            qCInfo(lcAppState) << "the service refused the session; signing out once the recording ends";
        return;
    }
    QCoro::connect(endRejectedSession(), this, [] {});
}

QCoro::Task<void> AppState::endRejectedSession()
{
    if (!isSignedIn())
        co_return;
    qCInfo(lcAppState) << "the service refused the session; signing out";
    QPointer<AppState> self(this);
    if (m_tokens)
        co_await m_tokens->remove();
    if (self)
        co_await signOut();
}

QCoro::Task<void> AppState::signIn(TokenResponse response)
{
    ++m_sessionGeneration;
    m_refusedWhileRecording = false;
    stopRestoreRetries();
    QPointer<AppState> self(this);
    const QString token = response.accessToken;
    if (m_tokens) {
        const bool stored = co_await m_tokens->save(token);
        if (!self)
            co_return;
        if (!stored) {
            qCWarning(lcAppState) << "the session token could not be stored; it lasts until quit";
            // Without a word the next launch would land on the welcome screen
            // for no reason the user can see. The token goes nowhere else.
            if (!std::exchange(m_toldSessionNotStored, true)) {
                m_sessionNotStored = true;
                m_sessionNotStoredReason = m_tokens ? m_tokens->saveFailure() : QString();
                Q_EMIT sessionNotStoredChanged();
            }
        }
    }
    m_api->setToken(token);
    setSignedIn(std::move(response.user));
    co_await loadOrgs();
}

QCoro::Task<void> AppState::loadOrgs()
{
    if (!isSignedIn())
        co_return;
    QPointer<AppState> self(this);
    QList<OrgSummary> orgs;
    try {
        orgs = co_await m_api->listOrgs();
    } catch (const std::exception &) {
        orgs.clear();
    }
    if (!self)
        co_return;
    // A sign-out while the list was on its way leaves it empty.
    setOrgs(isSignedIn() ? std::move(orgs) : QList<OrgSummary>());
}

QCoro::Task<void> AppState::refreshUser()
{
    if (!isSignedIn())
        co_return;
    QPointer<AppState> self(this);
    try {
        User user = co_await m_api->fetchCurrentUser();
        if (self && isSignedIn())
            setSignedIn(std::move(user));
    } catch (const std::exception &) { }
}

QCoro::Task<void> AppState::signOut()
{
    ++m_sessionGeneration;
    m_refusedWhileRecording = false;
    stopRestoreRetries();
    m_api->setToken(std::nullopt);
    setSignedOut();
    co_return;
}

void AppState::dismissSessionNotStored()
{
    if (std::exchange(m_sessionNotStored, false))
        Q_EMIT sessionNotStoredChanged();
}

void AppState::noteSessionStillStored()
{
    if (isSignedIn())
        return;
    if (!std::exchange(m_sessionStillStored, true))
        Q_EMIT sessionStillStoredChanged();
}

void AppState::dismissSessionStillStored()
{
    if (std::exchange(m_sessionStillStored, false))
        Q_EMIT sessionStillStoredChanged();
}

void AppState::openRecording(const QString &recordingId)
{
    if (recordingId.isEmpty())
        return;
    setPendingRecordingToOpen(recordingId);
    renewLibraryRefreshToken();
}

bool AppState::openSearchResult(const QString &identifier)
{
    static const QString prefix = QStringLiteral("recording/");
    if (!isSignedIn() || !identifier.startsWith(prefix))
        return false;
    const QString id = identifier.mid(prefix.size());
    if (id.isEmpty())
        return false;
    openRecording(id);
    return true;
}

void AppState::setRecordingsWaitingToUpload(const QStringList &waiting, const QStringList &notUploaded)
{
    if (waiting == m_waitingToUpload && notUploaded == m_notUploaded)
        return;
    m_waitingToUpload = waiting;
    m_notUploaded = notUploaded;
    Q_EMIT recordingsWaitingToUploadChanged();
}

void AppState::renewLibraryRefreshToken()
{
    m_libraryRefreshToken = newRefreshToken();
    Q_EMIT libraryRefreshTokenChanged();
}

void AppState::loadOrgsLater()
{
    QCoro::connect(loadOrgs(), this, [] {});
}

void AppState::refreshUserLater()
{
    QCoro::connect(refreshUser(), this, [] {});
}

void AppState::signOutLater()
{
    QCoro::connect(signOut(), this, [] {});
}

AppState *AppState::create(QQmlEngine *engine, QJSEngine *)
{
    return SingletonInstance<AppState>::create(
        engine, [] { return new AppState(QUrl(QStringLiteral("http://127.0.0.1:9/api")), nullptr, nullptr); });
}

} // namespace quillet
