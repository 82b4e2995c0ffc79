#include "app/Application.h"
#include "app/RendererChoice.h"
#include "platform/DisplayPlatform.h"
#include "platform/SingleInstance.h"
#include "app/StallProbe.h"

#include <QApplication>
#include <QMessageBox>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

int main(int argc, char *argv[])
{
    quillet::chooseDisplayPlatform();
    quillet::chooseRenderer();
    QApplication app(argc, argv);
    quillet::Application::nameProcess();
    quillet::StallProbe::fromEnvironment(&app);

    // The reason can quote the bus: plain text.
    const auto tell = [](QMessageBox::Icon icon, const QString &text) {
        QMessageBox box(icon, QStringLiteral("Quillet"), text);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    // A second launch (a link of the app's scheme, or the user starting it
    // again) hands its arguments to the running Quillet and ends here.
    quillet::SingleInstance instance;
    switch (instance.start(QCoreApplication::arguments())) {
    case quillet::SingleInstance::Role::Forwarded:
        return 0;
    case quillet::SingleInstance::Role::Elsewhere:
        // Started from a menu or a link, nobody reads the log: the user is told.
        qInfo("%s", qUtf8Printable(instance.errorString()));
        tell(QMessageBox::Information, instance.errorString());
        return 0;
    case quillet::SingleInstance::Role::Failed:
        qCritical("Quillet is already running but did not answer: %s", qUtf8Printable(instance.errorString()));
        tell(QMessageBox::Warning,
            QStringLiteral("Quillet is already running but did not answer: %1").arg(instance.errorString()));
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
