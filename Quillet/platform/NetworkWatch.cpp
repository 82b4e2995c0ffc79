#include "NetworkWatch.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QThread>

Q_LOGGING_CATEGORY(lcNetworkWatch, "com.quillet.macos.networkWatch")

namespace quillet {

using Reachability = QNetworkInformation::Reachability;

namespace detail {

/// Loads the network information on the thread it lives on, once, and tells
/// every watch that asks what it found.
class ReachabilityLoader : public QObject
{
    Q_OBJECT
public:
    void load()
    {
        if (!m_tried) {
            m_tried = true;
            m_available = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
            if (!m_available)
                qCInfo(lcNetworkWatch) << "no network information on this system; retries go by time alone";
        }
        const QNetworkInformation *info = m_available ? QNetworkInformation::instance() : nullptr;
        Q_EMIT loaded(info != nullptr, info ? info->reachability() : Reachability::Unknown);
    }

Q_SIGNALS:
    void loaded(bool available, QNetworkInformation::Reachability reachability);

private:
    bool m_tried = false;
    bool m_available = false;
};

} // namespace detail

namespace {

// The network information is one object per process that serves from the
// thread that loaded it, so that thread lives as long as the application.
struct LoaderThread
{
    QThread thread;
    detail::ReachabilityLoader *loader = nullptr;
};
LoaderThread *s_loaderThread = nullptr; // touched on the interface thread only

void stopLoaderThread()
{
    // Runs as the application object goes. The network information queued its
    // own clean-up on the thread before this (routines run last added first),
    // so the thread deletes it, then quits.
    LoaderThread *t = std::exchange(s_loaderThread, nullptr);
    if (!t)
        return;
    QMetaObject::invokeMethod(
        t->loader, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    t->thread.wait();
    delete t->loader;
    delete t;
}

detail::ReachabilityLoader *loader()
{
    if (!s_loaderThread) {
        s_loaderThread = new LoaderThread;
        s_loaderThread->thread.setObjectName(QStringLiteral("network watch"));
        s_loaderThread->loader = new detail::ReachabilityLoader;
        s_loaderThread->loader->moveToThread(&s_loaderThread->thread);
        s_loaderThread->thread.start();
        qAddPostRoutine(stopLoaderThread);
    }
    return s_loaderThread->loader;
}

class SystemNetworkWatch : public NetworkWatch
{
public:
    void start() override
    {
        if (m_started)
            return;
        m_started = true;
        detail::ReachabilityLoader *l = loader();
        connect(l, &detail::ReachabilityLoader::loaded, this, &SystemNetworkWatch::attach);
        QMetaObject::invokeMethod(l, &detail::ReachabilityLoader::load, Qt::QueuedConnection);
    }

private:
    void attach(bool available, Reachability reachability)
    {
        if (m_attached || !available)
            return;
        m_attached = true;
        m_last = reachability;
        qCDebug(lcNetworkWatch) << "watching the network through" << QNetworkInformation::instance()->backendName();
        // Changes are reported on the loader's thread and reach us queued.
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &SystemNetworkWatch::follow);
    }

    void follow(Reachability now)
    {
        const Reachability before = std::exchange(m_last, now);
        if (now >= Reachability::Local && now > before) {
            qCInfo(lcNetworkWatch) << "the network came up";
            Q_EMIT cameOnline();
        }
    }

    bool m_started = false;
    bool m_attached = false;
    Reachability m_last = Reachability::Unknown;
};

} // namespace

std::unique_ptr<NetworkWatch> makeSystemNetworkWatch()
{
    return std::make_unique<SystemNetworkWatch>();
}

} // namespace quillet

#include "NetworkWatch.moc"
