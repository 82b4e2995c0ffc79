#pragma once

// The desktop's own settings pages that Quillet points the user to.

namespace quillet::platform {

enum class SettingsPage {
    /// Microphone access, else a mixer's input devices.
    Microphone,
    /// Sound devices and the streams playing on them.
    Sound,
};

/// Opens `page` in the first settings application installed; false when none is.
bool openSettingsPage(SettingsPage page);

} // namespace quillet::platform
