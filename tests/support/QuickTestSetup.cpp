/*
 * Makes a fixed light appearance and a palette on top of it, then installs both as singleton
 * instances. Each object is built from the one before it, so the order must stay.
 */
#include "QuickTestSetup.h"

#include "design/Appearance.h"
#include "design/QuilletPalette.h"
#include "design/SingletonInstance.h"
#include "design/SystemAppearance.h"

#include <QQmlEngine>

namespace quillet::test {

void QuickTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    m_system = new FixedSystemAppearance(false, this);
    m_appearance = new Appearance(nullptr, m_system, this);
    m_palette = new QuilletPalette(m_appearance, this);
    SingletonInstance<Appearance>::install(m_appearance);
    SingletonInstance<QuilletPalette>::install(m_palette);
}

} // namespace quillet::test
