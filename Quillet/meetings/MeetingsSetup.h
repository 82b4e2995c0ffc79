#pragma once

namespace quillet {

class Preferences;
struct Subsystems;

/// Builds the meeting coordinator over the desktop's window list into `parts`.
void installMeetings(Subsystems &parts, Preferences &preferences);

} // namespace quillet
