#pragma once

namespace quillet {

class AppState;
class Preferences;
struct Subsystems;

/// Builds the upload queue and the quick recorder over the sound server and
/// the recordings folder, into `parts` (after its notifications, which they use).
void installQuickRecorder(Subsystems &parts, AppState &appState, Preferences &preferences);

} // namespace quillet
