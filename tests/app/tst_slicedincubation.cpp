#include "app/SlicedIncubation.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quillet;

class SlicedIncubationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A big tree made by an asynchronous Loader is made in full, a slice at
    // a time with the event loop turning in between.
    void makesABigTreeWhileTheThreadTurns()
    {
        QQmlEngine engine;
        SlicedIncubation incubation;
        engine.setIncubationController(&incubation);
        // Declared one by one, as a page declares its items (a Repeater makes its rows otherwise).
        QString rows;
        for (int i = 0; i < 3000; ++i)
            rows += QStringLiteral("Rectangle { width: 4; height: 1; Text { text: \"%1\" } }\n").arg(i);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            Item {
                Loader {
                    objectName: "loader"
                    asynchronous: true
                    active: false
                    sourceComponent: Column { %1 }
                }
            })")
                              .arg(rows)
                              .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *loader = root->findChild<QQuickItem *>(QStringLiteral("loader"));
        QVERIFY(loader);

        // The loop's turns while the tree is made, counted by a timer that fires on each.
        int turns = 0;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, &turn, [&turns] { ++turns; });
        turn.start();
        loader->setProperty("active", true);
        QTRY_VERIFY_WITH_TIMEOUT(loader->property("item").value<QQuickItem *>(), 60000);
        turn.stop();
        QCOMPARE(loader->property("item").value<QQuickItem *>()->childItems().size(), 3000);
        QVERIFY2(turns >= 3, qPrintable(QString::number(turns)));
    }
};

QTEST_MAIN(SlicedIncubationTest)
#include "tst_slicedincubation.moc"
