#pragma once

#include <QString>

namespace quillet::build {

/// Base URL of the service this build talks to (ends in "/api").
[[nodiscard]] QString serviceURL();
/// The application's version, as offered to the update checker.
[[nodiscard]] QString appVersion();

} // namespace quillet::build
