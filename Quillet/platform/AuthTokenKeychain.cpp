#include "AuthTokenKeychain.h"

#include <QPointer>
#include <QStringDecoder>
#include <QtGlobal>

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
    job->setAutoDelete(true);
    return job;
}

// Runs the job and waits for it. The job deletes itself after `finished`, so
// what the caller needs is read inside `inspect`, before control returns to
// the event loop.
template <typename JobType, typename Inspect> QCoro::Task<void> run(JobType *job, Inspect inspect)
{
    QPointer<JobType> guard(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (guard)
        inspect(*guard);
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
    std::optional<QString> value;
    co_await run(makeJob<QKeychain::ReadPasswordJob>(), [&value](QKeychain::ReadPasswordJob &job) {
        if (job.error() != QKeychain::NoError)
            return;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(job.binaryData());
        if (!decoder.hasError())
            value = std::move(text);
    });
    if (!self)
        co_return value;
    m_token = value;
    release();
    co_return value;
}

QCoro::Task<bool> AuthTokenKeychain::save(QString token)
{
    QPointer<AuthTokenKeychain> self(this);
    m_token = token;
    co_await acquire();
    if (!self)
        co_return false;
    // The old item goes first: if the write fails, no earlier account's
    // token is left behind for the next launch.
    co_await deleteItem();
    auto *job = makeJob<QKeychain::WritePasswordJob>();
    job->setTextData(token);
    bool stored = false;
    QString failure;
    co_await run(job, [&stored, &failure](QKeychain::WritePasswordJob &job) {
        if (job.error() == QKeychain::NoError) {
            stored = true;
            return;
        }
        failure = job.errorString().isEmpty() ? errorName(job.error()) : job.errorString();
        qWarning().noquote() << QStringLiteral("Quillet: failed to save auth token to Keychain (%1 %2: %3).")
                                    .arg(errorName(job.error()), QString::number(int(job.error())), job.errorString());
    });
    if (self) {
        m_saveFailure = failure;
        release();
    }
    co_return stored;
}

QCoro::Task<void> AuthTokenKeychain::remove()
{
    QPointer<AuthTokenKeychain> self(this);
    m_token.reset();
    co_await acquire();
    if (!self)
        co_return;
    co_await deleteItem();
    if (self)
        release();
}

QCoro::Task<void> AuthTokenKeychain::deleteItem()
{
    co_await run(makeJob<QKeychain::DeletePasswordJob>(), [](QKeychain::DeletePasswordJob &) {});
}

} // namespace quillet
