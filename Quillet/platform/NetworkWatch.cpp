/*
 * Turns Qt's network reachability into one signal, `cameOnline`, sent when the network gets
 * better. `start` connects to the loader and then asks it to load; `attach` takes the starting
 * level from its answer, and `follow` compares each later change with the last one seen. Until
 * `attach` has run with a backend available, changes are ignored.
 */
#include "platform/NetworkWatch.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

#include "quilletkit/NetworkInformation.h"

Q_LOGGING_CATEGORY(lcNetworkWatch, "com.quillet.macos.networkWatch")

namespace quillet {

using Reachability = QNetworkInformation::Reachability;

namespace {

class SystemNetworkWatch : public NetworkWatch
{
public:
    void start() override
    {
        if (m_started)
            return;
        m_started = true;
        quilletkit::NetworkInformation *information = quilletkit::networkInformation();
        connect(information, &quilletkit::NetworkInformation::loaded, this, &SystemNetworkWatch::attach);
        // Changes are reported on the loader's thread and reach us queued.
        connect(information, &quilletkit::NetworkInformation::reachabilityChanged, this, &SystemNetworkWatch::follow);
        // Asked again: the load may have been tried before this watch listened.
        QMetaObject::invokeMethod(information, &quilletkit::NetworkInformation::load, Qt::QueuedConnection);
    }

private:
    void attach(bool available, Reachability reachability)
    {
        if (m_attached)
            return;
        m_attached = true;
        if (!available) {
            qCInfo(lcNetworkWatch) << "no network information on this system; retries go by time alone";
            return;
        }
        // Only a baseline: a network that is already up at this point raises no signal.
        m_last = reachability;
        m_watching = true;
        qCDebug(lcNetworkWatch) << "watching the network";
    }

    void follow(Reachability now)
    {
        if (!m_watching)
            return;
        // Stored even when no signal follows, so the next change is measured from here.
        // Disconnected to Local signals, and Local to Online signals again; Online to Site does
        // not, nor does Unknown to Disconnected, which is below Local.
        const Reachability before = std::exchange(m_last, now);
        if (now >= Reachability::Local && now > before) {
            qCInfo(lcNetworkWatch) << "the network came up";
            Q_EMIT cameOnline();
        }
    }

    bool m_started = false;
    bool m_attached = false;
    bool m_watching = false;
    Reachability m_last = Reachability::Unknown;
};

} // namespace

std::unique_ptr<NetworkWatch> makeSystemNetworkWatch()
{
    return std::make_unique<SystemNetworkWatch>();
}

} // namespace quillet
