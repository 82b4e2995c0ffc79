#pragma once

#include <functional>

namespace quillet {

/// The system-wide Super+Shift+R hot key. The desktop subsystem provides it.
class GlobalHotKey
{
public:
    virtual ~GlobalHotKey() = default;
    /// Replaces the action run on the main thread for each press (empty: none).
    virtual void setOnFire(std::function<void()> action) = 0;
    /// Grabs the key; only the first successful call per process does anything.
    virtual void registerHotKey() = 0;
};

} // namespace quillet
