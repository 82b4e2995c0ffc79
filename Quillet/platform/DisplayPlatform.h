#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace quillet {

/// The Qt platform to ask for, given the QT_QPA_PLATFORM the session set.
/// A desktop may name a Wayland platform for every application; Quillet's
/// hot key, window list and panels are X11's, and Qt's Wayland platform may
/// not be installed at all (Qt then ends the process at start). So X11
/// (XWayland) comes first and the Wayland platform only where there is no X
/// server. Anything else, a list of platforms included, is left as it is.
[[nodiscard]] inline QByteArray platformWithFallback(const QByteArray &requested)
{
    const QByteArray name = requested.trimmed();
    if (name.startsWith("wayland") && !name.contains(';'))
        return "xcb;" + name;
    return requested;
}

/// Applies `platformWithFallback` to the environment; before the application object exists.
inline void chooseDisplayPlatform()
{
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM");
    const QByteArray chosen = platformWithFallback(requested);
    if (chosen != requested)
        qputenv("QT_QPA_PLATFORM", chosen);
}

} // namespace quillet
