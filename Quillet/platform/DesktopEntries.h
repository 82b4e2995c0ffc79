#pragma once

#include <QString>

#include <optional>

namespace quillet::platform {

/// The installed application with this desktop-entry id: the "Name" of its
/// entry in the XDG data folders' "applications" directories; none when not installed.
[[nodiscard]] std::optional<QString> installedApplicationName(const QString &desktopEntryId);

} // namespace quillet::platform
