#include "MeetingWindowSource.h"

#include "ApplicationIdentity.h"
#include "WindowList.h"

#include <QHash>

#include <cstdlib>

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
        // window class here and in the running check alike.
        m_classes.clear();
        for (const platform::WindowFacts &w : facts) {
            if (w.pid > 0 && !w.wmClass.isEmpty() && !m_classes.contains(w.pid))
                m_classes.insert(w.pid, w.wmClass);
        }
        QList<OwnedWindow> out;
        out.reserve(facts.size());
        for (const platform::WindowFacts &w : facts) {
            OwnedWindow window {w.pid, {}, w.title};
            if (w.pid > 0) {
                if (const auto process = m_processes->process(w.pid)) {
                    window.identity
                        = platform::resolveApplicationIdentity(process->desktopEntryId, w.wmClass, process->executable);
                }
            }
            out.append(window);
        }
        return out;
    }

    bool isApplicationRunning(const QString &identity) override
    {
        const platform::ApplicationIdentityResolver resolver(
            m_processes, [this](pid_t pid) { return m_classes.value(pid); });
        return !resolver.processesOf(identity).isEmpty();
    }

private:
    std::shared_ptr<platform::ProcessTable> m_processes = platform::makeProcTable();
    QHash<pid_t, QString> m_classes;
};

} // namespace

std::unique_ptr<MeetingWindowSource> makeDesktopWindowSource()
{
    return std::make_unique<DesktopWindowSource>();
}

} // namespace quillet
