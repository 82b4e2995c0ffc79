#pragma once

#include <QString>

namespace quillet::build {

/// Base URL of the service this build talks to (ends in "/api").
[[nodiscard]] QString serviceURL();
/// The application's version, as offered to the update checker.
[[nodiscard]] QString appVersion();
/// Google sign-in: the OAuth client of the desktop app (empty when this build
/// has none), its secret (may be empty) and Google's two OAuth endpoints.
[[nodiscard]] QString googleClientId();
[[nodiscard]] QString googleClientSecret();
[[nodiscard]] QString googleAuthorizationEndpoint();
[[nodiscard]] QString googleTokenEndpoint();

} // namespace quillet::build
