#include "app/Application.h"
#include "app/RendererChoice.h"
#include "platform/SingleInstance.h"
#include "app/StallProbe.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

int main(int argc, char *argv[])
{
    quillet::chooseRenderer();
    QApplication app(argc, argv);
    quillet::Application::nameProcess();
    quillet::StallProbe::fromEnvironment(&app);

    // A second launch (a link of the app's scheme, or the user starting it
    // again) hands its arguments to the running Quillet and ends here.
    quillet::SingleInstance instance;
    switch (instance.start(QCoreApplication::arguments())) {
    case quillet::SingleInstance::Role::Forwarded:
        return 0;
    case quillet::SingleInstance::Role::Elsewhere:
        qInfo("%s", qUtf8Printable(instance.errorString()));
        return 0;
    case quillet::SingleInstance::Role::Failed:
        qCritical("Quillet is already running but did not answer: %s", qUtf8Printable(instance.errorString()));
        return 1;
    case quillet::SingleInstance::Role::Primary:
    case quillet::SingleInstance::Role::Alone:
        break;
    }

    quillet::Application quillet;
    quillet.followLaunches(instance);
    if (!quillet.start())
        return 1;
    return QApplication::exec();
}
