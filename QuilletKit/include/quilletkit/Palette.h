#pragma once

#include <array>
#include <string_view>

namespace quilletkit {

/// One opaque sRGB colour, components 0…1 exactly as the design table gives them.
struct RGB
{
    double red = 0;
    double green = 0;
    double blue = 0;
    friend constexpr bool operator==(const RGB &, const RGB &) = default;
};

/// The seventeen colour roles every screen draws with, in one light or dark variant.
struct PaletteValues
{
    RGB background;
    RGB surface;
    RGB surfaceMuted;
    RGB surfaceRaised;
    RGB border;
    RGB borderStrong;
    RGB textPrimary;
    RGB textSecondary;
    RGB textMuted;
    RGB accent;
    RGB accentHover;
    RGB accentSoft;
    RGB onAccent;
    RGB success;
    RGB warning;
    RGB danger;
    RGB recordPulse;
};

/// Role names in declaration order, matching the members of PaletteValues.
inline constexpr std::array<std::string_view, 17> paletteRoleNames {
    "background",
    "surface",
    "surfaceMuted",
    "surfaceRaised",
    "border",
    "borderStrong",
    "textPrimary",
    "textSecondary",
    "textMuted",
    "accent",
    "accentHover",
    "accentSoft",
    "onAccent",
    "success",
    "warning",
    "danger",
    "recordPulse",
};

/// The roles of `p` in declaration order (the order of paletteRoleNames).
[[nodiscard]] constexpr std::array<RGB, 17> paletteRoles(const PaletteValues &p)
{
    return {p.background, p.surface, p.surfaceMuted, p.surfaceRaised, p.border, p.borderStrong, p.textPrimary,
        p.textSecondary, p.textMuted, p.accent, p.accentHover, p.accentSoft, p.onAccent, p.success, p.warning, p.danger,
        p.recordPulse};
}

inline constexpr PaletteValues lightPalette {
    .background = {1, 1, 1},
    .surface = {1, 1, 1},
    .surfaceMuted = {0.9725, 0.9765, 0.9804},
    .surfaceRaised = {1, 1, 1},
    .border = {0.8980, 0.9059, 0.9216},
    .borderStrong = {0.8196, 0.8353, 0.8588},
    .textPrimary = {0.0863, 0.0980, 0.1333},
    .textSecondary = {0.3333, 0.3608, 0.4196},
    .textMuted = {0.5961, 0.6314, 0.6980},
    .accent = {0.1451, 0.3882, 0.9216},
    .accentHover = {0.1137, 0.3059, 0.8471},
    .accentSoft = {0.8588, 0.9176, 0.9961},
    .onAccent = {1, 1, 1},
    .success = {0.0510, 0.5804, 0.5333},
    .warning = {0.7059, 0.3255, 0.0353},
    .danger = {0.8627, 0.1490, 0.1490},
    .recordPulse = {0.8627, 0.1490, 0.1490},
};

inline constexpr PaletteValues darkPalette {
    .background = {0.0667, 0.0667, 0.0784},
    .surface = {0.0941, 0.0980, 0.1137},
    .surfaceMuted = {0.1176, 0.1255, 0.1412},
    .surfaceRaised = {0.1490, 0.1569, 0.1804},
    .border = {0.1725, 0.1804, 0.2078},
    .borderStrong = {0.2353, 0.2431, 0.2745},
    .textPrimary = {0.9569, 0.9608, 0.9686},
    .textSecondary = {0.7137, 0.7255, 0.7569},
    .textMuted = {0.4549, 0.4667, 0.4980},
    .accent = {0.2314, 0.5098, 0.9647},
    .accentHover = {0.3765, 0.6471, 0.9804},
    .accentSoft = {0.1176, 0.2275, 0.5412},
    .onAccent = {1, 1, 1},
    .success = {0.1765, 0.8314, 0.7490},
    .warning = {0.9843, 0.7490, 0.1412},
    .danger = {0.9725, 0.4431, 0.4431},
    .recordPulse = {0.9725, 0.4431, 0.4431},
};

/// The dark variant for a dark scheme, the light one otherwise.
[[nodiscard]] constexpr const PaletteValues &paletteFor(bool dark)
{
    return dark ? darkPalette : lightPalette;
}

/// A drop shadow: black at `opacity`, blurred by `radius` points, offset by (x, y).
struct Shadow
{
    double opacity = 0;
    double radius = 0;
    double x = 0;
    double y = 0;
};

/// Corner radii and shadow presets shared by cards, fields and panels (points).
namespace theme {
inline constexpr double radiusSm = 8;
inline constexpr double radiusMd = 12;
inline constexpr double radiusLg = 16;
inline constexpr double radiusXl = 22;
inline constexpr double radiusXxl = 28;

inline constexpr Shadow shadowSubtle {0.05, 2, 0, 1};
inline constexpr Shadow shadowRaised {0.07, 16, 0, 4};
inline constexpr Shadow shadowPanel {0.1, 40, 0, 12};
inline constexpr Shadow shadowCard {0.16, 16, 0, 2};
} // namespace theme

} // namespace quilletkit
