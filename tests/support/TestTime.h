#pragma once

// Bounds on how long a step may take in a test. The sanitizer build runs the
// same code several times slower, so there every bound stretches alike.
namespace quillet::test {

#ifdef QUILLET_SANITIZED
inline constexpr int slowdown = 4;
#else
inline constexpr int slowdown = 1;
#endif

/// `ms` on a plain build, stretched on a sanitizer build.
constexpr int within(int ms)
{
    return ms * slowdown;
}

} // namespace quillet::test
