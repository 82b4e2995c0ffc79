#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace quillet::platform {

/// The state of the desktop keyring's default collection once it was asked to
/// open: `Absent` when the session has no Secret Service (or it does not
/// answer), `Locked` when the user declined or did not answer its prompt.
enum class KeyringState { Unlocked, Locked, Absent };

/// Asks the Secret Service (org.freedesktop.secrets) to unlock its default
/// collection, as other desktop apps do before they store or remove a secret:
/// a locked collection brings up the desktop's own password prompt. Waits for
/// the user at most `limit`.
QCoro::Task<KeyringState> unlockKeyring(std::chrono::milliseconds limit);

} // namespace quillet::platform
