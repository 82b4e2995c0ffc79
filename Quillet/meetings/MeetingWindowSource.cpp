#include "meetings/MeetingWindowSource.h"

#include "platform/ApplicationIdentity.h"
#include "platform/WindowList.h"

#include <QHash>
#include <QSet>

#include <cstdlib>
#include <mutex>

namespace quillet {

namespace {

class DesktopWindowSource : public MeetingWindowSource
{
public:
    std::optional<QList<OwnedWindow>> windows() override
    {
        if (!std::getenv("DISPLAY"))
            return std::nullopt;
        const QList<platform::WindowFacts> facts = platform::listWindows();
        // Remembered so that a process without a desktop entry is named by its
        // window class here and in the running check alike, also after its
        // last window closed; forgotten when the process is gone. Worked on
        // as a copy: the running check reads the kept one meanwhile.
        QHash<pid_t, QString> classes = knownClasses();
        for (auto it = classes.begin(); it != classes.end();) {
            if (!m_processes->process(it.key()))
                it = classes.erase(it);
            else
                ++it;
        }
        for (const platform::WindowFacts &w : facts) {
            if (w.pid > 0 && !w.wmClass.isEmpty())
                classes.insert(w.pid, w.wmClass);
        }
        QList<OwnedWindow> out;
        out.reserve(facts.size());
        QSet<QString> shown;
        for (const platform::WindowFacts &w : facts) {
            OwnedWindow window {w.pid, {}, w.title};
            const auto process = w.pid > 0 ? m_processes->process(w.pid) : std::nullopt;
            // A client that does not say its process is named by its window class.
            window.identity = process
                ? platform::resolveApplicationIdentity(process->desktopEntryId, w.wmClass, process->executable)
                : platform::resolveApplicationIdentity({}, w.wmClass, {});
            if (!window.identity.isEmpty())
                shown.insert(window.identity);
            // A minimised window, or one on another desktop, runs its
            // application but shows no meeting.
            if (w.onScreen)
                out.append(window);
        }
        std::lock_guard lock(m_lock);
        m_classes = std::move(classes);
        m_shownIdentities = std::move(shown);
        return out;
    }

    bool isApplicationRunning(const QString &identity) override
    {
        QHash<pid_t, QString> classes;
        {
            std::lock_guard lock(m_lock);
            // An application with a window runs, whether or not its window
            // names its process.
            if (m_shownIdentities.contains(identity))
                return true;
            classes = m_classes;
        }
        const platform::ApplicationIdentityResolver resolver(
            m_processes, [&classes](pid_t pid) { return classes.value(pid); });
        return !resolver.processesOf(identity).isEmpty();
    }

private:
    QHash<pid_t, QString> knownClasses()
    {
        std::lock_guard lock(m_lock);
        return m_classes;
    }

    const std::shared_ptr<platform::ProcessTable> m_processes = platform::makeProcTable();
    std::mutex m_lock;
    QHash<pid_t, QString> m_classes;
    QSet<QString> m_shownIdentities;
};

} // namespace

std::unique_ptr<MeetingWindowSource> makeDesktopWindowSource()
{
    return std::make_unique<DesktopWindowSource>();
}

} // namespace quillet
