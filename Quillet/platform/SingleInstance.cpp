#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "com.quillet.macos.singleInstance")

namespace quillet {

namespace {
const QString interfaceName = QStringLiteral("com.quillet.macos.Instance");
constexpr int forwardTimeoutMs = 10000;
// Arguments handed over through the socket: a launch's command line, never more.
constexpr qint64 handOverLimit = 256 * 1024;
const QByteArray handOverAnswer = QByteArrayLiteral("ok\n");

// The other end is a process of this user: the socket's name can be taken by
// anyone on the machine, and a link handed over may answer a sign-in.
bool peerIsThisUser(qintptr descriptor)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(const QDBusConnection &bus, QString serviceName, QString lockPath, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_serviceName(std::move(serviceName))
{
    if (lockPath.isEmpty()) {
        const QString folder
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillet");
        QDir().mkpath(folder);
        lockPath = folder + QStringLiteral("/instance.lock");
    }
    m_lockPath = lockPath;
    // In the abstract namespace: it needs no folder that can be written, and
    // goes with the process that listens.
    const QByteArray folderKey
        = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(lockPath)), QCryptographicHash::Sha256).toHex();
    m_socketName
        = QStringLiteral("quillet-instance-%1-%2").arg(::getuid()).arg(QString::fromLatin1(folderKey.left(24)));
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(objectPath);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

SingleInstance::Lock SingleInstance::lockDataFolder()
{
    // A kernel lock rather than a file's contents: it is released with the
    // process that held it, so what a copy that died left in the file (no
    // pid, a pid now reused, another host's name) never keeps a later copy out.
    const QByteArray path = QFile::encodeName(m_lockPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCInfo(lcInstance) << "no lock in the data folder:" << qt_error_string(errno);
        return Lock::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::Held;
        qCInfo(lcInstance) << "the data folder cannot be locked:" << qt_error_string(error);
        return Lock::Unavailable;
    }
    // For whoever looks: which process holds it.
    if (::ftruncate(fd, 0) == 0) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        [[maybe_unused]] const auto written = ::write(fd, pid.constData(), size_t(pid.size()));
    }
    m_lockFd = fd;
    return Lock::Taken;
}

bool SingleInstance::listen()
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(m_socketName)) {
        const bool inUse = server->serverError() == QAbstractSocket::AddressInUseError;
        if (!inUse)
            qCWarning(lcInstance) << "later launches cannot reach this copy:" << server->errorString();
        delete server;
        return !inUse;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::receive);
    return true;
}

void SingleInstance::receive()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcInstance) << "a launch from another user was refused";
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > handOverLimit) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QJsonDocument document = QJsonDocument::fromJson(socket->readLine());
            QStringList arguments;
            bool valid = document.isArray();
            for (const QJsonValue &value : document.array()) {
                valid = valid && value.isString();
                if (valid)
                    arguments.append(value.toString());
            }
            if (!valid) {
                socket->abort();
                return;
            }
            socket->write(handOverAnswer);
            socket->disconnectFromServer();
            Forward(arguments);
        });
    }
}

bool SingleInstance::handOver(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    const QDeadlineTimer deadline(forwardTimeoutMs);
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        qCInfo(lcInstance) << "the running copy cannot be reached:" << socket.errorString();
        return false;
    }
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qCWarning(lcInstance) << "the instance socket belongs to another user";
        return false;
    }
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    if (message.size() > handOverLimit)
        return false;
    socket.write(message);
    QByteArray answer;
    while (!answer.endsWith('\n') && deadline.remainingTime() > 0) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.readAll();
    }
    return answer == handOverAnswer;
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments)
{
    const QStringList ownArguments = arguments.mid(1);
    const auto elsewhere = [this, &ownArguments] {
        if (handOver(ownArguments))
            return Role::Forwarded;
        m_error = QStringLiteral("Quillet is already running, but it could not be reached. Switch to its window, "
                                 "or quit it and open Quillet again.");
        return Role::Elsewhere;
    };
    // Without a lock file (a data folder that cannot be written), the socket
    // alone keeps copies apart: only one can listen on it.
    const Lock lock = lockDataFolder();
    if (!m_bus.isConnected() || !m_bus.interface()) {
        // No bus to find the first copy by: the lock and the socket do.
        if (lock == Lock::Held || !listen())
            return elsewhere();
        queue(ownArguments);
        return Role::Alone;
    }
    // The object is in place before the name is, so a launch that finds the
    // name can always reach it.
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        m_error = QStringLiteral("Couldn't publish the instance object on the session bus.");
        return Role::Failed;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
        // A copy started without the bus may already hold the data folder:
        // it is the one running, and this copy hands over to it.
        if (lock == Lock::Held || !listen()) {
            m_bus.unregisterService(m_serviceName);
            m_bus.unregisterObject(objectPath);
            return elsewhere();
        }
        m_registered = true;
        queue(ownArguments);
        return Role::Primary;
    }
    m_bus.unregisterObject(objectPath);
    // The name's owner holds the data folder, not this copy.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }

    QDBusMessage call
        = QDBusMessage::createMethodCall(m_serviceName, objectPath, interfaceName, QStringLiteral("Forward"));
    call << ownArguments;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, forwardTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Role::Forwarded;
    m_error
        = reply.errorMessage().isEmpty() ? QStringLiteral("The running Quillet did not answer.") : reply.errorMessage();
    return Role::Failed;
}

QList<QUrl> SingleInstance::takeUrls()
{
    return std::exchange(m_urls, {});
}

QList<QUrl> SingleInstance::appUrls(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == urlScheme)
            urls.append(url);
    }
    return urls;
}

void SingleInstance::Forward(const QStringList &arguments)
{
    qCDebug(lcInstance) << "Quillet was launched again with" << arguments.size() << "argument(s)";
    queue(arguments);
    Q_EMIT activationRequested();
}

void SingleInstance::queue(const QStringList &arguments)
{
    const QList<QUrl> urls = appUrls(arguments);
    if (urls.isEmpty())
        return;
    m_urls.append(urls);
    Q_EMIT urlsReceived();
}

} // namespace quillet
