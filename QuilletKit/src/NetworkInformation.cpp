/*
 * Keeps one shared NetworkInformation object on a thread of its own and passes on what its backend
 * says about reachability. The first networkInformation() call makes the object, moves it to the
 * thread and queues load there; results then come back through the loaded and reachabilityChanged
 * signals. s_lock covers the shared loader pointer and the choice of backend, and a routine run at
 * application exit ends the thread.
 */
#include "quilletkit/NetworkInformation.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace quilletkit {

namespace {

std::optional<NetworkInformation::Reachability> loadSystemBackend(
    std::function<void(NetworkInformation::Reachability)> changed)
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return std::nullopt;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return std::nullopt;
    // Reported on this thread, which the information lives on.
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, std::move(changed));
    return info->reachability();
}

NetworkInformation::Backend &backend()
{
    static NetworkInformation::Backend chosen = loadSystemBackend;
    return chosen;
}

struct LoaderThread
{
    QThread thread;
    NetworkInformation *information = nullptr;
};
std::mutex s_lock;
LoaderThread *s_loader = nullptr; // under s_lock

void stopLoaderThread()
{
    // Runs as the application object goes. The network information queued its
    // own clean-up on the thread before this (routines run last added first),
    // so the thread deletes it, then quits.
    LoaderThread *t = nullptr;
    {
        std::lock_guard lock(s_lock);
        // The pointer is taken under the lock but the wait below runs without it, so work on the
        // thread that needs s_lock can still finish.
        t = std::exchange(s_loader, nullptr);
    }
    if (!t)
        return;
    QMetaObject::invokeMethod(
        t->information, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    t->thread.wait();
    delete t->information;
    delete t;
}

} // namespace

NetworkInformation::NetworkInformation(Backend backend)
    : m_backend(std::move(backend))
{ }

void NetworkInformation::load()
{
    // The backend is asked once; a later load repeats the signal with what is already known.
    if (!m_tried) {
        m_tried = true;
        const std::optional<Reachability> found = m_backend([this](Reachability r) { note(r); });
        m_available = found.has_value();
        if (found)
            m_reachability = *found;
        m_loaded = true;
    }
    Q_EMIT loaded(m_available, reachability());
}

void NetworkInformation::note(Reachability reachability)
{
    m_reachability = reachability;
    Q_EMIT reachabilityChanged(reachability);
}

NetworkInformation *networkInformation()
{
    std::lock_guard lock(s_lock);
    if (!s_loader) {
        s_loader = new LoaderThread;
        s_loader->thread.setObjectName(QStringLiteral("network information"));
        // The backend is copied here, so a replacement has to be set before the loader is made to
        // take effect.
        s_loader->information = new NetworkInformation(backend());
        s_loader->information->moveToThread(&s_loader->thread);
        s_loader->thread.start();
        qAddPostRoutine(stopLoaderThread);
        // Queued, so it runs on the new thread once its event loop is going, and the caller does
        // not wait for the backend.
        QMetaObject::invokeMethod(s_loader->information, &NetworkInformation::load, Qt::QueuedConnection);
    }
    return s_loader->information;
}

namespace detail {
void replaceNetworkInformationBackend(NetworkInformation::Backend replacement)
{
    std::lock_guard lock(s_lock);
    backend() = std::move(replacement);
}
} // namespace detail

} // namespace quilletkit
