/*
 * Gives processes and windows one textual identity and finds the running processes that carry it.
 * The /proc reader turns one process's files into a record, passing its environment and cgroup
 * through the desktop-entry rules; the resolver then combines that record with an optional window
 * class. Ancestry and running checks rest on the same two reads, listing pids and describing one.
 * No process facts are kept between calls, so a process may vanish from one read to the next; it
 * then counts as not running and has no identity.
 */
#include "platform/ApplicationIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <set>

namespace quillet::platform {

// Blank text counts as missing, and the result is trimmed but keeps its case: an empty entry id, "
// Zoom " and "zoom" give "Zoom". Empty only when all three are blank.
QString resolveApplicationIdentity(const QString &desktopEntryId, const QString &wmClass, const QString &executable)
{
    if (!desktopEntryId.trimmed().isEmpty())
        return desktopEntryId.trimmed();
    if (!wmClass.trimmed().isEmpty())
        return wmClass.trimmed();
    return executable.trimmed();
}

namespace {

QString stripDesktopSuffix(QString id)
{
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

// systemd names launched applications "app[-<launcher>]-<id>[@<random>].service"
// or "app[-<launcher>]-<id>-<random>.scope"; only reverse-DNS ids are taken,
// as a launcher prefix cannot be told apart from a plain id otherwise.
QString idFromCgroup(const QByteArray &cgroup)
{
    // The id is matched lazily so that the optional hexadecimal suffix stays out of it:
    // "/app-gnome-org.example.Editor-4211.scope" captures "org.example.Editor".
    static const QRegularExpression unit(
        QStringLiteral(R"(/app-(?:(?:gnome|kde|flatpak|xfce|dbus)-)?([^/]+?)(?:[-@][0-9a-f]+)?\.(?:scope|service))"));
    const QString text = QString::fromUtf8(cgroup);
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const auto match = unit.match(line);
        if (!match.hasMatch())
            continue;
        QString id = match.captured(1);
        // systemd escapes a dash inside an id as "\x2d". It is restored only after the match, so
        // that the id's own dash is not taken for the one before the suffix.
        id.replace(QLatin1String("\\x2d"), QLatin1String("-"));
        if (id.contains(QLatin1Char('.')))
            return id;
    }
    return {};
}

} // namespace

QString desktopEntryIdFrom(const QByteArray &environ, const QByteArray &cgroup, pid_t pid)
{
    QString flatpak;
    QString launched;
    std::optional<pid_t> launchedPid;
    const auto entries = environ.split('\0');
    for (const QByteArray &entry : entries) {
        // The prefix includes "=", which keeps the longer _PID variable from matching here.
        if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            launched = stripDesktopSuffix(QFileInfo(QFile::decodeName(entry.mid(26))).fileName());
        else if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launchedPid = pid_t(entry.mid(30).toLong());
        else if (entry.startsWith("FLATPAK_ID="))
            flatpak = QString::fromUtf8(entry.mid(11));
    }
    // Without a recorded pid the variable is accepted as it is. A child 4200 that inherited pid
    // 4100 falls through to its Flatpak id or cgroup.
    if (!launched.isEmpty() && (!launchedPid || *launchedPid == pid))
        return launched;
    if (!flatpak.isEmpty())
        return flatpak;
    return idFromCgroup(cgroup);
}

namespace {

// Stateless: each call reads /proc afresh.
class ProcTable : public ProcessTable
{
public:
    std::optional<ProcessFacts> process(pid_t pid) const override
    {
        if (pid <= 0)
            return std::nullopt;
        const QString dir = QStringLiteral("/proc/%1/").arg(pid);
        QFile stat(dir + QStringLiteral("stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid …"; comm may hold spaces and parentheses.
        const int close = line.lastIndexOf(')');
        // The first "(" and the last ")" enclose comm whatever it holds: "42 (a) b) S 7" gives
        // comm "a) b", state "S" and parent 7.
        const int open = line.indexOf('(');
        if (close < 0 || open < 0)
            return std::nullopt;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        ProcessFacts facts;
        facts.pid = pid;
        // A dead process keeps its /proc entry until its parent reaps it, so the entry alone does
        // not prove that it runs.
        facts.exited = !rest.isEmpty() && (rest[0] == "Z" || rest[0] == "X");
        facts.parent = rest.size() > 1 ? pid_t(rest[1].toLong()) : 0;
        // The link cannot be read for some processes, such as kernel threads or those of other
        // users; comm then stands in, which the kernel cuts to 15 characters.
        const QString exe = QFileInfo(dir + QStringLiteral("exe")).symLinkTarget();
        facts.executable
            = exe.isEmpty() ? QString::fromUtf8(line.mid(open + 1, close - open - 1)) : QFileInfo(exe).fileName();
        QFile environ(dir + QStringLiteral("environ"));
        QFile cgroup(dir + QStringLiteral("cgroup"));
        // An unreadable file counts as empty, so the id can still come from the other one.
        const QByteArray env = environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();
        const QByteArray groups = cgroup.open(QIODevice::ReadOnly) ? cgroup.readAll() : QByteArray();
        facts.desktopEntryId = desktopEntryIdFrom(env, groups, pid);
        return facts;
    }

    QList<pid_t> processes() const override
    {
        QList<pid_t> pids;
        const auto names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            bool ok = false;
            const long pid = name.toLong(&ok);
            // Only numeric directories are processes; names such as "self" or "sys" fail the
            // conversion.
            if (ok && pid > 0)
                pids.append(pid_t(pid));
        }
        return pids;
    }
};

} // namespace

std::shared_ptr<ProcessTable> makeProcTable()
{
    return std::make_shared<ProcTable>();
}

// `processes` must not be null, as lookups dereference it unchecked. Whatever `windowClass`
// captures by reference must outlive the resolver.
ApplicationIdentityResolver::ApplicationIdentityResolver(
    std::shared_ptr<ProcessTable> processes, WindowClassLookup windowClass)
    : m_processes(std::move(processes))
    , m_windowClass(std::move(windowClass))
{ }

QString ApplicationIdentityResolver::identityOf(pid_t pid) const
{
    const auto facts = m_processes->process(pid);
    if (!facts)
        return {};
    // The class is looked up only when it can matter, since an entry id would win anyway. Calling
    // an empty std::function would throw, hence the second test.
    const QString wmClass = (facts->desktopEntryId.isEmpty() && m_windowClass) ? m_windowClass(pid) : QString();
    return resolveApplicationIdentity(facts->desktopEntryId, wmClass, facts->executable);
}

bool ApplicationIdentityResolver::belongsTo(pid_t process, pid_t applicationPid, const QString &identity) const
{
    // Parents are read one at a time while pids may be reused, so the chain could loop; a pid met
    // twice ends the walk. It also stops before pid 1, which therefore never matches.
    std::set<pid_t> seen;
    for (pid_t pid = process; pid > 1 && seen.insert(pid).second;) {
        // A pid of 0 or an empty identity switches its own test off, so callers may give just one
        // of them.
        if (applicationPid > 0 && pid == applicationPid)
            return true;
        if (!identity.isEmpty() && identityOf(pid) == identity)
            return true;
        const auto facts = m_processes->process(pid);
        if (!facts)
            return false;
        pid = facts->parent;
    }
    return false;
}

QList<pid_t> ApplicationIdentityResolver::processesOf(const QString &identity) const
{
    QList<pid_t> found;
    // identityOf returns empty text for a vanished process, which an empty `identity` would match.
    if (identity.isEmpty())
        return found;
    const auto pids = m_processes->processes();
    for (pid_t pid : pids) {
        // A process that exits between the two checks gets an empty identity and is left out.
        if (isRunning(pid) && identityOf(pid) == identity)
            found.append(pid);
    }
    return found;
}

bool ApplicationIdentityResolver::isRunning(pid_t pid) const
{
    const auto facts = m_processes->process(pid);
    return facts && !facts->exited;
}

const QList<KnownMeetingApp> &linuxMeetingApps()
{
    // Built once on first use, so the returned reference stays valid. Several identities share a
    // name, so only the identity can serve as a key.
    static const QList<KnownMeetingApp> apps {
        {QStringLiteral("Zoom"), QStringLiteral("Zoom")},
        {QStringLiteral("us.zoom.Zoom"), QStringLiteral("Zoom")},
        {QStringLiteral("teams-for-linux"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("com.github.IsmaelMartinez.teams_for_linux"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("teams"), QStringLiteral("Microsoft Teams (classic)")},
        {QStringLiteral("webex"), QStringLiteral("Webex")},
        {QStringLiteral("slack"), QStringLiteral("Slack")},
        {QStringLiteral("com.slack.Slack"), QStringLiteral("Slack")},
        {QStringLiteral("discord"), QStringLiteral("Discord")},
        {QStringLiteral("com.discordapp.Discord"), QStringLiteral("Discord")},
        {QStringLiteral("skypeforlinux"), QStringLiteral("Skype")},
        {QStringLiteral("com.skype.Client"), QStringLiteral("Skype")},
    };
    return apps;
}

const QList<KnownMeetingApp> &macMeetingApps()
{
    // Webex appears under two identifiers, so here too a name does not single out an entry.
    static const QList<KnownMeetingApp> apps {
        {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")},
        {QStringLiteral("com.microsoft.teams2"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("com.microsoft.teams"), QStringLiteral("Microsoft Teams (classic)")},
        {QStringLiteral("com.cisco.webexmeetingsapp"), QStringLiteral("Webex")},
        {QStringLiteral("Cisco-Systems.Spark"), QStringLiteral("Webex")},
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack")},
        {QStringLiteral("com.apple.FaceTime"), QStringLiteral("FaceTime")},
        {QStringLiteral("com.hnc.Discord"), QStringLiteral("Discord")},
        {QStringLiteral("com.skype.skype"), QStringLiteral("Skype")},
        {QStringLiteral("com.logmein.GoToMeeting"), QStringLiteral("GoToMeeting")},
        {QStringLiteral("com.ringcentral.glip"), QStringLiteral("RingCentral")},
    };
    return apps;
}

} // namespace quillet::platform
