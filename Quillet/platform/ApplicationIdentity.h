#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillet::platform {

/// An application's identity: its desktop-entry id (without ".desktop"), else
/// its window's WM_CLASS class, else its executable's base name. Windows and
/// audio streams are named the same way, so a choice made from a window list
/// finds that application's sound, and saved choices keep this text.
[[nodiscard]] QString resolveApplicationIdentity(
    const QString &desktopEntryId, const QString &wmClass, const QString &executable);

/// The desktop-entry id process `pid` was started from, read from its
/// environment (GIO_LAUNCHED_DESKTOP_FILE, FLATPAK_ID) or its systemd
/// application scope. The launcher's variable is inherited by everything the
/// application starts, so it counts only for the process it names.
[[nodiscard]] QString desktopEntryIdFrom(const QByteArray &environ, const QByteArray &cgroup, pid_t pid);

/// What the system tells about one process.
struct ProcessFacts
{
    pid_t pid = 0;
    pid_t parent = 0;
    QString executable; // base name
    QString desktopEntryId; // empty when unknown
    bool exited = false; // a zombie waiting to be reaped
};

/// The running processes (/proc on Linux; a table in tests).
class ProcessTable
{
public:
    virtual ~ProcessTable() = default;
    [[nodiscard]] virtual std::optional<ProcessFacts> process(pid_t pid) const = 0;
    [[nodiscard]] virtual QList<pid_t> processes() const = 0;
};

std::shared_ptr<ProcessTable> makeProcTable();

/// Names processes with the identity rule, looking up a window class for a
/// process when a window lookup is given.
class ApplicationIdentityResolver
{
public:
    using WindowClassLookup = std::function<QString(pid_t)>;

    explicit ApplicationIdentityResolver(std::shared_ptr<ProcessTable> processes, WindowClassLookup windowClass = {});

    [[nodiscard]] QString identityOf(pid_t pid) const;
    /// True when the process or one of its ancestors is `pid` itself or has `identity`.
    [[nodiscard]] bool belongsTo(pid_t process, pid_t applicationPid, const QString &identity) const;
    /// The running processes that have `identity`.
    [[nodiscard]] QList<pid_t> processesOf(const QString &identity) const;
    [[nodiscard]] bool isRunning(pid_t pid) const;
    [[nodiscard]] const ProcessTable &processTable() const { return *m_processes; }

private:
    std::shared_ptr<ProcessTable> m_processes;
    WindowClassLookup m_windowClass;
};

/// A conferencing application offered when installed: its identity and shown name.
struct KnownMeetingApp
{
    QString identity;
    QString name;
};

/// The conferencing applications as Linux installs them (desktop-entry ids).
[[nodiscard]] const QList<KnownMeetingApp> &linuxMeetingApps();
/// The same applications under the bundle identifiers the macOS client saves,
/// so a choice carried over from it is still recognised.
[[nodiscard]] const QList<KnownMeetingApp> &macMeetingApps();

} // namespace quillet::platform
