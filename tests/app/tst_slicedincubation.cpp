#include "app/SlicedIncubation.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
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

    // Held at launch, nothing is made before the window's first frame (the
    // costliest: a slice in its turn would add to it); then all is made. A
    // window never drawn holds it no longer than the longest wait.
    void holdsUntilTheWindowsFirstFrame_data()
    {
        QTest::addColumn<bool>("drawn");
        QTest::newRow("window drawn") << true;
        QTest::newRow("window never drawn") << false;
    }
    void holdsUntilTheWindowsFirstFrame()
    {
        QFETCH(bool, drawn);
        QQmlEngine engine;
        SlicedIncubation incubation;
        engine.setIncubationController(&incubation);
        incubation.hold();
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            Loader {
                asynchronous: true
                sourceComponent: Rectangle { width: 10; height: 10 }
            })",
            QUrl());
        std::unique_ptr<QObject> loader(component.create());
        QVERIFY2(loader, qPrintable(component.errorString()));
        const auto made = [&loader] { return loader->property("item").value<QQuickItem *>() != nullptr; };

        QQuickWindow window;
        window.resize(200, 100);
        incubation.releaseAfterFirstFrame(&window, drawn ? std::chrono::minutes(1) : std::chrono::seconds(2));
        QTest::qWait(150);
        QVERIFY(!made());
        if (drawn) {
            bool madeAtTheFrame = true;
            QObject::connect(
                &window, &QQuickWindow::frameSwapped, &window, [&] { madeAtTheFrame = made(); },
                Qt::SingleShotConnection);
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(made(), 20000);
            QVERIFY(!madeAtTheFrame);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(made(), 20000);
        }
    }
};

QTEST_MAIN(SlicedIncubationTest)
#include "tst_slicedincubation.moc"
