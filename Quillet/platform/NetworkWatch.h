#pragma once

#include <QObject>

#include <memory>

namespace quillet {

/// Tells when the machine's network comes up. Nothing is watched before the
/// first `start`, so a session that never needs to know asks the system nothing.
class NetworkWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkWatch() override = default;

    /// Begins watching; later calls do nothing.
    virtual void start() = 0;

Q_SIGNALS:
    /// The network became more reachable than it was (down to up, local to the internet).
    void cameOnline();
};

/// The system's network state as Qt's network information reports it (the
/// network manager on the system bus). Its backend is loaded on a thread of
/// its own, since loading it asks the system bus and waits for the answers.
/// Without a backend nothing is ever reported.
[[nodiscard]] std::unique_ptr<NetworkWatch> makeSystemNetworkWatch();

/// A watch for tests: `goOnline` stands for the network coming up.
class FakeNetworkWatch : public NetworkWatch
{
    Q_OBJECT
public:
    using NetworkWatch::NetworkWatch;

    void start() override { m_started = true; }
    [[nodiscard]] bool started() const { return m_started; }
    void goOnline() { Q_EMIT cameOnline(); }

private:
    bool m_started = false;
};

} // namespace quillet
