/*
 * Runs the Qt Quick tests with the static Quillet plugin linked in and the resource root as import
 * path.
 */
#include "design/SingletonInstance.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(app, Setup)
#include "tst_app_qml.moc"
