#pragma once

#include <QDBusConnection>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace quillet {

/// One running Quillet per user session. The first process owns the bus name
/// "com.quillet.macos"; a later one hands its command-line arguments to it over
/// the session bus and exits. Links of the app's own scheme
/// ("app.quillet.macos://…") among the arguments are queued for the app.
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
        Alone, ///< no session bus: the lock in the data folder alone keeps copies apart
        Failed, ///< another process owns the name but did not take the arguments
        Elsewhere, ///< no session bus, and another process holds the data folder's lock
    };
    Q_ENUM(Role)

    /// `lockPath` is the lock file that keeps a second copy off the data
    /// folder when the bus cannot; empty: "Quillet/instance.lock" in the data folder.
    explicit SingleInstance(const QDBusConnection &bus = QDBusConnection::sessionBus(),
        QString serviceName = defaultServiceName, QString lockPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Claims the name or forwards `arguments` (the process's, program first).
    /// Without a bus it takes the data folder's lock instead; a copy that
    /// finds the lock held cannot hand its arguments over and returns Elsewhere.
    Role start(const QStringList &arguments);
    /// Why `start` returned Failed.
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
    void queue(const QStringList &arguments);

    QDBusConnection m_bus;
    QString m_serviceName;
    // Held for the life of the process: the data folder is this copy's.
    std::unique_ptr<QLockFile> m_lock;
    QList<QUrl> m_urls;
    QString m_error;
    bool m_registered = false;
};

} // namespace quillet
