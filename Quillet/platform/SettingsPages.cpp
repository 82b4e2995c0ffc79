/*
 * Picks up to two desktop programs for the requested page and starts the first that is both found
 * in PATH and can be launched.
 */
#include "platform/SettingsPages.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <utility>
#include <vector>

namespace quillet::platform {

bool openSettingsPage(SettingsPage page)
{
    // Fixed programs and arguments, tried in order of how well they show the page.
    using Launch = std::pair<QString, QStringList>;
    const std::vector<Launch> candidates = page == SettingsPage::Microphone
        ? std::vector<Launch> {{QStringLiteral("gnome-control-center"), {QStringLiteral("microphone")}},
            {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}}}
        : std::vector<Launch> {
            {QStringLiteral("pavucontrol"), {}}, {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}}};
    for (const auto &[program, args] : candidates) {
        // An empty path means the program is not installed, so the next one is tried. True tells
        // that a program was started, not that it showed the page.
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty() && QProcess::startDetached(path, args))
            return true;
    }
    return false;
}

} // namespace quillet::platform
