/*
 * Serves the theme table of the light or dark scheme to QML as QColors. Each read asks dark()
 * again and nothing is cached, so one changed signal refreshes every colour. create() settles, per
 * engine, whose scheme that palette follows.
 */
#include "design/QuilletPalette.h"

#include "design/Appearance.h"
#include "design/SingletonInstance.h"

namespace quillet {

namespace {
constexpr char followsDesktopProperty[] = "quilletPaletteFollowsDesktop";
}

QuilletPalette::QuilletPalette(Appearance *appearance, QObject *parent, bool followsDesktop)
    : QObject(parent)
    , m_appearance(appearance)
    , m_followsDesktop(followsDesktop)
{
    if (appearance)
        connect(appearance, &Appearance::changed, this, &QuilletPalette::changed);
}

bool QuilletPalette::dark() const
{
    // The QPointer turns null when the Appearance is destroyed, so a palette that outlives it
    // reads as light.
    if (!m_appearance)
        return false;
    return m_followsDesktop ? m_appearance->panelDark() : m_appearance->dark();
}

void QuilletPalette::followDesktopIn(QQmlEngine *engine)
{
    engine->setProperty(followsDesktopProperty, true);
}

QColor QuilletPalette::color(const quilletkit::RGB &rgb)
{
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), 1.0f);
}

QColor QuilletPalette::role(const QString &name) const
{
    const auto roles = quilletkit::paletteRoles(values());
    for (size_t i = 0; i < roles.size(); ++i) {
        // Names and colours are matched by index, so both arrays must keep the same order.
        if (name
            == QLatin1String(quilletkit::paletteRoleNames[i].data(), qsizetype(quilletkit::paletteRoleNames[i].size())))
            return color(roles[i]);
    }
    return {};
}

QuilletPalette *QuilletPalette::create(QQmlEngine *engine, QJSEngine *)
{
    // The mark is read only here, when the engine creates its singleton; setting it later changes
    // nothing.
    if (engine && engine->property(followsDesktopProperty).toBool()) {
        // This palette has no parent, so the engine is made its owner and deletes it.
        auto *palette = new QuilletPalette(SingletonInstance<Appearance>::installed(), nullptr, true);
        QJSEngine::setObjectOwnership(palette, QJSEngine::JavaScriptOwnership);
        return palette;
    }
    return SingletonInstance<QuilletPalette>::create(engine, [] {
        auto *palette = new QuilletPalette(SingletonInstance<Appearance>::installed());
        return palette;
    });
}

} // namespace quillet
