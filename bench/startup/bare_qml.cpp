// A bare QML window, reporting the wall-clock time of its first frame the
// same way the application does under QUILLET_REPORT_FIRST_FRAME. With
// --busy-indicator it also shows one running Qt busy indicator: the baseline
// of what an animated spinner costs on this machine.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const bool spinner = QCoreApplication::arguments().contains(QStringLiteral("--busy-indicator"));
    QQmlApplicationEngine engine;
    // The controls module only when asked for: the plain window is the memory baseline.
    engine.loadData(QByteArray("import QtQuick\n") + (spinner ? "import QtQuick.Controls.Basic\n" : "")
        + "Window { visible: true; width: 1240; height: 800; title: \"Bare\"; color: \"white\"; "
          "Text { anchors.centerIn: parent; text: \"Bare\" } "
        + (spinner ? "BusyIndicator { running: true; x: 40; y: 40 } " : "") + "}");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QMetaObject::Connection connection;
    connection = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&connection] {
        QObject::disconnect(connection);
        std::printf("first-frame-epoch-ms=%lld\n", QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
    });
    return QGuiApplication::exec();
}
