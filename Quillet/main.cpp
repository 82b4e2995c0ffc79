#include "Application.h"
#include "RendererChoice.h"
#include "SingleInstance.h"
#include "StallProbe.h"

#include <QApplication>
#include <QIcon>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

int main(int argc, char *argv[])
{
    quillet::chooseRenderer();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    // Symbolic icons come from the desktop's theme; a session without one
    // (no desktop environment, a bare window manager) falls back to Adwaita.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setOrganizationName(QStringLiteral("Quillet"));
    QApplication::setDesktopFileName(QStringLiteral("quillet"));
    quillet::StallProbe::fromEnvironment(&app);

    // A second launch (a link of the app's scheme, or the user starting it
    // again) hands its arguments to the running Quillet and ends here.
    quillet::SingleInstance instance;
    switch (instance.start(QCoreApplication::arguments())) {
    case quillet::SingleInstance::Role::Forwarded:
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
