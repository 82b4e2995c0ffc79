#pragma once

#include <cstdint>

namespace quillet::platform {

/// The root window and an atom that a watcher of root-window events compares
/// what it receives with. Both 0 outside an X11 session.
struct RootWindowWatch
{
    uint32_t root = 0;
    uint32_t atom = 0;
};

/// Interns `atomName` and has the root window report `eventMask` too on the
/// toolkit's own X11 connection, whose events reach native event filters.
[[nodiscard]] RootWindowWatch watchRootWindow(const char *atomName, uint32_t eventMask);

} // namespace quillet::platform
