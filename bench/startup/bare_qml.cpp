// A bare QML window, reporting the wall-clock time of its first frame the
// same way the application does under QUILLET_REPORT_FIRST_FRAME.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { visible: true; width: 1240; height: 800; title: \"Bare\"; "
                    "color: \"white\"; Text { anchors.centerIn: parent; text: \"Bare\" } }");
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
