#include "QuilletPalette.h"

#include "Appearance.h"
#include "SingletonInstance.h"

namespace quillet {

QuilletPalette::QuilletPalette(Appearance *appearance, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
{
    if (appearance)
        connect(appearance, &Appearance::changed, this, &QuilletPalette::changed);
}

bool QuilletPalette::dark() const
{
    return m_appearance && m_appearance->dark();
}

QColor QuilletPalette::color(const quilletkit::RGB &rgb)
{
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), 1.0f);
}

QColor QuilletPalette::role(const QString &name) const
{
    const auto roles = quilletkit::paletteRoles(values());
    for (size_t i = 0; i < roles.size(); ++i) {
        if (name
            == QLatin1String(quilletkit::paletteRoleNames[i].data(), qsizetype(quilletkit::paletteRoleNames[i].size())))
            return color(roles[i]);
    }
    return {};
}

QuilletPalette *QuilletPalette::create(QQmlEngine *engine, QJSEngine *)
{
    return SingletonInstance<QuilletPalette>::create(engine, [] {
        auto *palette = new QuilletPalette(SingletonInstance<Appearance>::installed());
        return palette;
    });
}

} // namespace quillet
