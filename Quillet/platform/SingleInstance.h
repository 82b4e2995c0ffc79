#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class QLocalServer;

namespace quillet {

/// One running Quillet per user session. The first process owns the bus name
/// "com.quillet.macos"; a later one hands its command-line arguments to it over
/// the session bus and exits. Links of the app's own scheme
/// ("app.quillet.macos://…") among the arguments are queued for the app.
///
/// The running copy also holds a lock on the data folder (a kernel lock, gone
/// with its process whatever the file says) and a local socket of the user's
/// named after that folder, so copies started without a session bus, or while
/// a copy without one runs, find it as well and hand their arguments over
/// through the socket.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillet.macos.Instance")
public:
    static inline const QString defaultServiceName = QStringLiteral("com.quillet.macos");
    static inline const QString objectPath = QStringLiteral("/com/quillet/macos/Instance");
    static inline const QString urlScheme = QStringLiteral("app.quillet.macos");

    enum class Role {
        Primary, ///< this process owns the name and receives later launches
        Forwarded, ///< another process runs; the arguments were handed to it
        Alone, ///< no session bus: the data folder's lock alone keeps copies apart
        Failed, ///< another process owns the name but did not take the arguments
        Elsewhere, ///< another process holds the data folder's lock and could not be handed the arguments
    };
    Q_ENUM(Role)

    /// `lockPath` is the lock file that keeps a second copy off the data
    /// folder when the bus cannot; empty: "Quillet/instance.lock" in the data folder.
    explicit SingleInstance(const QDBusConnection &bus = QDBusConnection::sessionBus(),
        QString serviceName = defaultServiceName, QString lockPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Claims the name or forwards `arguments` (the process's, program first).
    /// Without a bus it takes the data folder's lock instead; a copy that
    /// finds the lock held, with a bus or without, hands its arguments to the
    /// holder through the local socket (Forwarded), or returns Elsewhere.
    Role start(const QStringList &arguments);
    /// Why `start` returned Failed or Elsewhere, in words for the user.
    [[nodiscard]] QString errorString() const { return m_error; }

    /// Links received so far (from this process's own arguments or later
    /// launches), oldest first; the queue is emptied.
    [[nodiscard]] QList<QUrl> takeUrls();

    /// The links of the app's scheme among `arguments`.
    [[nodiscard]] static QList<QUrl> appUrls(const QStringList &arguments);

public Q_SLOTS:
    /// Called over the bus by a later launch with its arguments (without the program).
    Q_SCRIPTABLE void Forward(const QStringList &arguments);

Q_SIGNALS:
    /// `takeUrls` has something.
    void urlsReceived();
    /// Quillet was launched again: bring the main window forward.
    void activationRequested();

private:
    enum class Lock { Taken, Held, Unavailable };
    void queue(const QStringList &arguments);
    Lock lockDataFolder();
    /// Listens for later copies; false when another copy already does.
    bool listen();
    bool handOver(const QStringList &arguments);
    void receive();

    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_lockPath;
    QString m_socketName;
    // Held for the life of the process: the data folder is this copy's.
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    QList<QUrl> m_urls;
    QString m_error;
    bool m_registered = false;
};

} // namespace quillet
