#pragma once

#include <QString>

#include <optional>

namespace quillet::platform {

/// What an installed application's desktop entry says about it.
struct DesktopEntry
{
    QString name;
    /// A theme icon name, or an absolute path to an image; empty when none.
    QString icon;
};

/// The installed application with this desktop-entry id, from the
/// "applications" folders of the XDG data directories; none when not installed.
[[nodiscard]] std::optional<DesktopEntry> findDesktopEntry(const QString &desktopEntryId);

} // namespace quillet::platform
