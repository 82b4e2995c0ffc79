#include "Application.h"
#include "SingleInstance.h"
#include "StallProbe.h"

#include <QApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

int main(int argc, char *argv[])
{
    // The scene graph packs small images (our icons) into one shared atlas
    // texture, by default far larger than the few icons need; with a software
    // renderer that texture is plain memory. A smaller atlas is plenty (larger
    // images simply get textures of their own).
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    // The window is still most of the time and changes in small places (a
    // spinner, a level meter, a clock). The software scene graph repaints only
    // the rectangles that changed, where the GPU path redraws the whole window
    // each frame (on a machine without a GPU driver, in software, at a cost of
    // a fifth of a core for one spinner), and it spares the driver's memory.
    // QSG_RHI_BACKEND (opengl, vulkan) or QT_QUICK_BACKEND still pick a renderer.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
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
