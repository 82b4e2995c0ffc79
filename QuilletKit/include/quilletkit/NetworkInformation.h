#pragma once

#include <QNetworkInformation>
#include <QObject>

#include <atomic>
#include <functional>
#include <optional>

namespace quilletkit {

/// The system's network state as Qt's network information reports it (the
/// network manager on the system bus). That is one object per process that
/// serves from the thread that loaded it, and loading it asks the system bus
/// and waits for the answers; so it is loaded once, on a thread of its own
/// that lives as long as the application. Without a backend nothing is known.
class NetworkInformation : public QObject
{
    Q_OBJECT
public:
    using Reachability = QNetworkInformation::Reachability;
    /// Loads a backend on the loader's thread and tells its reachability, or
    /// none where no backend loads; later changes go to `changed`.
    using Backend = std::function<std::optional<Reachability>(std::function<void(Reachability)> changed)>;

    /// Tries the load once, then tells `loaded` what it found; every call
    /// tells it again. Runs on the loader's thread (invoke it queued).
    void load();
    /// The last reachability reported: Unknown before the load and without a
    /// backend. Read on any thread.
    [[nodiscard]] Reachability reachability() const { return m_reachability.load(); }
    /// Whether the load has ended, a backend found or not; `loaded` follows
    /// once it is set. Read on any thread.
    [[nodiscard]] bool hasLoaded() const { return m_loaded.load(); }

Q_SIGNALS:
    void loaded(bool available, QNetworkInformation::Reachability reachability);
    /// Emitted on the loader's thread.
    void reachabilityChanged(QNetworkInformation::Reachability reachability);

private:
    friend NetworkInformation *networkInformation();
    explicit NetworkInformation(Backend backend);
    void note(Reachability reachability);

    Backend m_backend;
    bool m_tried = false;
    bool m_available = false;
    std::atomic<Reachability> m_reachability = Reachability::Unknown;
    std::atomic<bool> m_loaded = false;
};

/// The process's network information; the first call starts loading it on
/// its thread and returns at once. Needs the application object.
[[nodiscard]] NetworkInformation *networkInformation();

namespace detail {
/// Replaces the system backend (tests); only before the first `networkInformation`.
void replaceNetworkInformationBackend(NetworkInformation::Backend backend);
} // namespace detail

} // namespace quilletkit
