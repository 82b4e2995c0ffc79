#include "platform/AuthTokenKeychain.h"

#include "platform/KeyringUnlock.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <functional>

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace quillet {

namespace {

template <typename JobType> JobType *makeJob()
{
    auto *job = new JobType(AuthTokenKeychain::Service);
    job->setKey(AuthTokenKeychain::Account);
    // A keyring that cannot be reached must never turn into a token written
    // to a settings file in the clear.
    job->setInsecureFallback(false);
    // Deleted here, not by the job: a job that deletes itself once finished
    // may be gone before the queued wake-up of its awaiter arrives (as a
    // failure the keyring reports at once does), and the wait never ends.
    job->setAutoDelete(false);
    return job;
}

// Runs the job and waits for it, at most `limit`: a keyring the bus can start
// but that never comes up would otherwise hold its caller (the launch, a
// sign-in) until the bus gives up. What the caller needs is read inside
// `inspect`. False when the keyring did not answer in time; the job then
// goes once it finishes, handed to `late` first if one is given.
template <typename JobType, typename Inspect>
QCoro::Task<bool> run(
    JobType *job, std::chrono::milliseconds limit, Inspect inspect, std::function<void(JobType &)> late = {})
{
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, std::max(limit, std::chrono::milliseconds(0)));
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, [job, late = std::move(late)] {
            if (late)
                late(*job);
            job->deleteLater();
        });
        co_return false;
    }
    inspect(*job);
    job->deleteLater();
    co_return true;
}

// The token a finished read found: none on an error or bytes that are not UTF-8.
std::optional<QString> readToken(const QKeychain::ReadPasswordJob &job)
{
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(job.binaryData());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::chrono::milliseconds left(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(deadline.remainingTime());
}

QString errorName(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return QStringLiteral("no error");
    case QKeychain::EntryNotFound:
        return QStringLiteral("entry not found");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("could not delete entry");
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("access denied by user");
    case QKeychain::AccessDenied:
        return QStringLiteral("access denied");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no keyring available");
    case QKeychain::NotImplemented:
        return QStringLiteral("not implemented");
    case QKeychain::OtherError:
        break;
    }
    return QStringLiteral("error");
}

const QString lockedReason = QStringLiteral("The keyring is locked.");

// Why the session could not be kept, in words for the user: the keyring's
// own error text is a bus message meant for developers, and goes to the log.
QString reasonForUser(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("No keyring is available on this desktop.");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("The keyring refused to store it.");
    default:
        return QStringLiteral("The keyring couldn't store it.");
    }
}

} // namespace

AuthTokenKeychain::~AuthTokenKeychain() = default;

// Keyring jobs are asynchronous; running them one at a time keeps a save's
// delete and write together, so no other operation falls between them.
QCoro::Task<void> AuthTokenKeychain::acquire()
{
    QPointer<AuthTokenKeychain> self(this);
    while (self && m_busy)
        co_await qCoro(this, &AuthTokenKeychain::idle);
    if (self)
        m_busy = true;
}

void AuthTokenKeychain::release()
{
    m_busy = false;
    Q_EMIT idle();
}

QCoro::Task<std::optional<QString>> AuthTokenKeychain::load()
{
    QPointer<AuthTokenKeychain> self(this);
    co_await acquire();
    if (!self)
        co_return std::nullopt;
    // A save or removal asked for while the keyring reads is newer than what
    // the read finds: the session held in memory is kept.
    const quint64 changesBefore = m_changes;
    std::optional<QString> value;
    // A keyring that asks for its password answers once the user typed it:
    // the session then comes in late, unless one was saved or dropped since.
    const auto late = [self, changes = m_changes](QKeychain::ReadPasswordJob &job) {
        std::optional<QString> token = readToken(job);
        if (!self || self->m_changes != changes || self->m_token || !token || token->isEmpty())
            return;
        qInfo().noquote() << QStringLiteral("Quillet: the keyring answered late; the saved session is read.");
        self->m_token = std::move(token);
        Q_EMIT self->storedTokenArrived();
    };
    const bool answered = co_await run(
        makeJob<QKeychain::ReadPasswordJob>(), ReadLimit,
        [&value](QKeychain::ReadPasswordJob &job) { value = readToken(job); },
        std::function<void(QKeychain::ReadPasswordJob &)>(late));
    if (!answered)
        qWarning().noquote() << QStringLiteral(
            "Quillet: the keyring did not answer in time; no saved session was read yet.");
    if (!self)
        co_return value;
    if (m_changes == changesBefore)
        m_token = value;
    release();
    // A copy: QCoro would move a member named alone out of this object.
    co_return std::optional<QString>(m_token);
}

QCoro::Task<bool> AuthTokenKeychain::save(QString token)
{
    QPointer<AuthTokenKeychain> self(this);
    m_token = token;
    ++m_changes;
    co_await acquire();
    if (!self)
        co_return false;
    // A locked keyring would refuse the write (or keep it hidden): it is
    // asked to open first, which shows the desktop's prompt.
    const platform::KeyringState keyring = co_await platform::unlockKeyring(UnlockLimit);
    if (keyring == platform::KeyringState::Locked) {
        if (self) {
            m_saveFailure = lockedReason;
            qWarning().noquote() << QStringLiteral("Quillet: failed to save auth token to Keychain (%1).")
                                        .arg(QStringLiteral("the keyring stayed locked"));
            release();
        }
        co_return false;
    }
    if (!self)
        co_return false;
    // The old item goes first: if the write fails, no earlier account's
    // token is left behind for the next launch. Both share one deadline.
    const QDeadlineTimer deadline(WriteLimit);
    co_await deleteItem(left(deadline));
    if (!self)
        co_return false;
    auto *job = makeJob<QKeychain::WritePasswordJob>();
    job->setTextData(token);
    bool stored = false;
    QString failure;
    const bool answered = co_await run(job, left(deadline), [&stored, &failure](QKeychain::WritePasswordJob &job) {
        if (job.error() == QKeychain::NoError) {
            stored = true;
            return;
        }
        failure = reasonForUser(job.error());
        qWarning().noquote() << QStringLiteral("Quillet: failed to save auth token to Keychain (%1 %2: %3).")
                                    .arg(errorName(job.error()), QString::number(int(job.error())), job.errorString());
    });
    if (!answered) {
        failure = QStringLiteral("The keyring did not answer.");
        qWarning().noquote() << QStringLiteral("Quillet: failed to save auth token to Keychain (%1).").arg(failure);
    }
    // With no Secret Service on the session at all, that is what the user is
    // told, whatever error the fallback backends gave.
    if (!stored && keyring == platform::KeyringState::Absent)
        failure = reasonForUser(QKeychain::NoBackendAvailable);
    if (self) {
        m_saveFailure = failure;
        release();
    }
    co_return stored;
}

QCoro::Task<bool> AuthTokenKeychain::remove()
{
    QPointer<AuthTokenKeychain> self(this);
    m_token.reset();
    ++m_changes;
    co_await acquire();
    if (!self)
        co_return false;
    QString failure;
    bool removed = false;
    // Items of a locked keyring are hidden: deleting would find none and the
    // token would stay for the next launch.
    if (co_await platform::unlockKeyring(UnlockLimit) == platform::KeyringState::Locked)
        failure = QStringLiteral("the keyring stayed locked");
    else if (self)
        removed = co_await deleteItem(WriteLimit, &failure);
    if (!removed)
        qWarning().noquote() << QStringLiteral("Quillet: failed to remove auth token from Keychain (%1).").arg(failure);
    if (self)
        release();
    co_return removed;
}

QCoro::Task<bool> AuthTokenKeychain::deleteItem(std::chrono::milliseconds limit, QString *failure)
{
    bool removed = false;
    QString why = QStringLiteral("the keyring did not answer");
    co_await run(makeJob<QKeychain::DeletePasswordJob>(), limit, [&removed, &why](QKeychain::DeletePasswordJob &job) {
        removed = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
        why = QStringLiteral("%1 %2: %3")
                  .arg(errorName(job.error()), QString::number(int(job.error())), job.errorString());
    });
    if (failure)
        *failure = why;
    co_return removed;
}

} // namespace quillet
