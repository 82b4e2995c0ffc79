#pragma once

#include "service/AccountRecords.h"
#include "core/TokenStore.h"
#include "service/WorkspaceRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QQmlEngine;
class QJSEngine;

namespace quillet {

class APIClient;
class NetworkWatch;

/// Whether a user is signed in, the one authenticated service client that the
/// recording roads share, and two hand-off values between screens (a recording
/// to open, a token whose renewal reloads the library).
class AppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AuthState authState READ authState NOTIFY authStateChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY authStateChanged)
    /// The signed-in user's name; null when the user has none or nobody is signed in.
    Q_PROPERTY(QVariant userName READ userName NOTIFY authStateChanged)
    /// The signed-in user's e-mail; empty when nobody is signed in.
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY authStateChanged)
    /// A recording the main window is to open; empty for none.
    Q_PROPERTY(QString pendingRecordingToOpen READ pendingRecordingToOpen WRITE setPendingRecordingToOpen NOTIFY
            pendingRecordingToOpenChanged)
    /// Replaced whenever the library shown should reload; only its change means anything.
    Q_PROPERTY(QString libraryRefreshToken READ libraryRefreshToken NOTIFY libraryRefreshTokenChanged)
    /// The user's team workspaces as the service listed them (OrgSummary values).
    Q_PROPERTY(QVariantList orgs READ orgsForQml NOTIFY orgsChanged)
    Q_PROPERTY(bool hasOrgs READ hasOrgs NOTIFY orgsChanged)
    /// The stored session could not be restored for want of the service (no
    /// network, a service that did not answer) and is tried again shortly;
    /// the state stays Loading meanwhile.
    Q_PROPERTY(bool restoreWaiting READ restoreWaiting NOTIFY restoreWaitingChanged)
    /// Ids of recordings on the service whose audio is still on this
    /// computer, kept after a failed upload for the next try.
    Q_PROPERTY(
        QStringList recordingsWaitingToUpload READ recordingsWaitingToUpload NOTIFY recordingsWaitingToUploadChanged)
    /// A sign-in of this run could not store its session in the keyring: it
    /// lasts until quit, and the user is told once (until they dismiss it).
    Q_PROPERTY(bool sessionNotStored READ sessionNotStored NOTIFY sessionNotStoredChanged)
    /// The keyring's reason, as it gave it (plain text, possibly empty).
    Q_PROPERTY(QString sessionNotStoredReason READ sessionNotStoredReason NOTIFY sessionNotStoredChanged)
    /// The user signed out, but the keyring kept the session: the next launch
    /// signs them back in. Told until dismissed or the next sign-in.
    Q_PROPERTY(bool sessionStillStored READ sessionStillStored NOTIFY sessionStillStoredChanged)
public:
    enum class AuthState { Loading, SignedOut, SignedIn };
    Q_ENUM(AuthState)

    /// A session over the service at `baseURL`, with the token kept in `tokens`.
    AppState(QUrl baseURL, TokenStore *tokens, QNetworkAccessManager *session, QObject *parent = nullptr);
    ~AppState() override;

    [[nodiscard]] AuthState authState() const { return m_authState; }
    [[nodiscard]] bool isSignedIn() const { return m_authState == AuthState::SignedIn; }
    [[nodiscard]] const std::optional<User> &user() const { return m_user; }
    [[nodiscard]] QVariant userName() const;
    [[nodiscard]] QString userEmail() const;
    [[nodiscard]] QUrl baseURL() const { return m_baseURL; }
    [[nodiscard]] QString pendingRecordingToOpen() const { return m_pendingRecordingToOpen; }
    void setPendingRecordingToOpen(const QString &id);
    [[nodiscard]] QString libraryRefreshToken() const { return m_libraryRefreshToken; }
    [[nodiscard]] const QList<OrgSummary> &orgs() const { return m_orgs; }
    [[nodiscard]] QVariantList orgsForQml() const;
    [[nodiscard]] bool hasOrgs() const { return !m_orgs.isEmpty(); }
    /// The shared service client; never replaced.
    [[nodiscard]] APIClient &api() const { return *m_api; }
    /// A client of its own for a screen: the same service and network
    /// session, the stored token, and a refusal of that token ends the
    /// session as a refusal to the shared client does.
    [[nodiscard]] std::unique_ptr<APIClient> makeScreenClient() const;
    [[nodiscard]] TokenStore *tokenStore() const { return m_tokens; }
    [[nodiscard]] bool restoreWaiting() const { return m_restoreWaiting; }
    [[nodiscard]] const QStringList &recordingsWaitingToUpload() const { return m_waitingToUpload; }
    /// Ids of recordings on the service whose audio is kept on this computer
    /// but will not be uploaded again by itself (refused, or failed too often).
    [[nodiscard]] const QStringList &recordingsNotUploaded() const { return m_notUploaded; }
    /// Set by the upload queue: what waits for a retry, and what was given up.
    void setRecordingsWaitingToUpload(const QStringList &waiting, const QStringList &notUploaded);
    [[nodiscard]] bool sessionNotStored() const { return m_sessionNotStored; }
    [[nodiscard]] const QString &sessionNotStoredReason() const { return m_sessionNotStoredReason; }
    /// The user has read that the session was not stored; it is not told again this run.
    Q_INVOKABLE void dismissSessionNotStored();
    [[nodiscard]] bool sessionStillStored() const { return m_sessionStillStored; }
    /// Leaving the account could not remove the stored token.
    void noteSessionStillStored();
    Q_INVOKABLE void dismissSessionStillStored();

    /// A restore the service did not answer is tried again after `first`,
    /// then after twice as long each time, up to `longest` (1 s and 30 s).
    void setRestoreRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    /// Where a waiting restore hears that the network came back, to try again
    /// at once; may be null. It is started the first time a restore waits.
    void setNetworkWatch(NetworkWatch *watch);

    /// Reads the stored token and asks the service who it belongs to. An
    /// authentication failure deletes the token and signs out; any other
    /// failure keeps the token (and a session already signed in). While the
    /// state is Loading, a service that cannot be reached or does not answer
    /// (no network, a time-out, a 5xx) leaves it Loading and the restore is
    /// tried again with back-off, and at once when the network comes back,
    /// until the service decides; the task itself returns after the first try.
    QCoro::Task<void> restoreSession();
    /// Stores the token, hands it to the client, signs in and loads the workspaces.
    QCoro::Task<void> signIn(TokenResponse response);
    /// Reloads the workspaces; any failure leaves the list empty.
    QCoro::Task<void> loadOrgs();
    /// Reloads the user; a failure changes nothing.
    QCoro::Task<void> refreshUser();
    /// Clears the client's token, then signs out. The stored token and the
    /// workspaces stay (leaving the account from the settings screen deletes
    /// the token and forgets the workspaces first).
    QCoro::Task<void> signOut();
    /// Empties the workspace list.
    void forgetOrgs() { setOrgs({}); }

    /// Told by each recorder (the quick recorder, a live recording) as its
    /// recording starts (`running`) and ends; one destroyed has ended. While
    /// any runs, a session the service refuses is not ended: signing out
    /// takes the screens, and a live recording with them. It ends once the
    /// last recording has.
    void setRecordingRunning(QObject *recorder, bool running);
    [[nodiscard]] bool recordingRunning() const { return !m_runningRecordings.isEmpty(); }

    /// Asks the main window to open a recording and the library to reload.
    Q_INVOKABLE void openRecording(const QString &recordingId);
    Q_INVOKABLE void renewLibraryRefreshToken();
    /// A chosen desktop-search result ("recording/" followed by the id): opens
    /// that recording when someone is signed in. False (and nothing changes)
    /// for any other identifier, an empty id, or nobody signed in.
    bool openSearchResult(const QString &identifier);
    /// Fire-and-forget forms for QML.
    Q_INVOKABLE void loadOrgsLater();
    Q_INVOKABLE void refreshUserLater();
    Q_INVOKABLE void signOutLater();

    static AppState *create(QQmlEngine *engine, QJSEngine *);

Q_SIGNALS:
    void authStateChanged();
    void pendingRecordingToOpenChanged();
    void libraryRefreshTokenChanged();
    void orgsChanged();
    void restoreWaitingChanged();
    /// `recordingsWaitingToUpload` or `recordingsNotUploaded` changed.
    void recordingsWaitingToUploadChanged();
    void sessionNotStoredChanged();
    void sessionStillStoredChanged();
    /// A data export has arrived and waits for the user to pick its file. The
    /// main window answers it, so an export outlives the screen that began it.
    void dataExportReadyToSave(QObject *dataExport);

private:
    void setSignedIn(User user);
    void setSignedOut();
    void setOrgs(QList<OrgSummary> orgs);
    /// The service refused the token mid-session: the session ends now, or
    /// once no recording runs.
    void sessionRefused();
    /// After the service refused the token mid-session: the stored token goes,
    /// then the session signs out.
    QCoro::Task<void> endRejectedSession();
    /// One try at restoring the stored session.
    QCoro::Task<void> attemptRestore();
    void waitToRetryRestore();
    void retryRestore();
    void stopRestoreRetries();
    void setRestoreWaiting(bool waiting);

    QUrl m_baseURL;
    QPointer<TokenStore> m_tokens;
    std::unique_ptr<APIClient> m_api;
    AuthState m_authState = AuthState::Loading;
    std::optional<User> m_user;
    QString m_pendingRecordingToOpen;
    QString m_libraryRefreshToken;
    QList<OrgSummary> m_orgs;
    int m_restoring = 0; // restores under way
    // Renewed by every sign-in, sign-out and launch restore: a retry that
    // answers after one of them is dropped.
    quint64 m_sessionGeneration = 0;
    bool m_restoreWaiting = false;
    bool m_sessionNotStored = false;
    bool m_toldSessionNotStored = false; // once a run
    QString m_sessionNotStoredReason;
    bool m_sessionStillStored = false;
    int m_restoreRetries = 0;
    std::chrono::milliseconds m_firstRetryDelay {1000};
    std::chrono::milliseconds m_longestRetryDelay {30000};
    QTimer m_retryTimer;
    QPointer<NetworkWatch> m_networkWatch;
    QStringList m_waitingToUpload;
    QStringList m_notUploaded;
    // Recorders whose recording runs, and the watch on each one's end.
    QHash<QObject *, QMetaObject::Connection> m_runningRecordings;
    // The service refused the session while a recording ran: it ends after.
    bool m_refusedWhileRecording = false;
};

} // namespace quillet
