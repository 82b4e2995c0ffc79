/*
 * Starts the Qt Quick Test runner for the account QML tests, giving the engine a fixed system
 * appearance so that results don't depend on the machine's own setting.
 */
#include "Appearance.h"
#include "QuilletPalette.h"
#include "SingletonInstance.h"
#include "SystemAppearance.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Built in order of dependence: the appearance takes the system object and the palette
        // takes the appearance.
        m_system = new FixedSystemAppearance(false, this);
        m_appearance = new Appearance(nullptr, m_system, this);
        m_palette = new QuilletPalette(m_appearance, this);
        SingletonInstance<Appearance>::install(m_appearance);
        SingletonInstance<QuilletPalette>::install(m_palette);
    }

private:
    FixedSystemAppearance *m_system = nullptr;
    Appearance *m_appearance = nullptr;
    QuilletPalette *m_palette = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(account, Setup)
#include "tst_account_qml.moc"
