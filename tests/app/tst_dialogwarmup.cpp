// Readying the toolkit's file dialog while the app is idle: it finishes
// whatever it meets, and leaves nothing of its own on screen.
#include "app/DialogWarmUp.h"
#include "TestTime.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace quillet;
using quillet::test::within;

class DialogWarmUpTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void finishesWhateverItMeets_data()
    {
        // The window column says whether a view is shown first; built is what the warm-up must
        // report at the end.
        QTest::addColumn<bool>("window");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("built");
        QTest::newRow("the toolkit's dialog, beside a window") << true << DialogWarmUp::fileDialogUrl() << true;
        QTest::newRow("no window to build between frames") << false << DialogWarmUp::fileDialogUrl() << false;
        // Nothing lies at this address, so the load fails; the warm-up still has to finish, with
        // built() false.
        QTest::newRow("a dialog this Qt does not have")
            << true << QUrl(QStringLiteral("qrc:/nowhere/FileDialog.qml")) << false;
    }
    void finishesWhateverItMeets()
    {
        QFETCH(bool, window);
        QFETCH(QUrl, url);
        QFETCH(bool, built);
        // Declared before the view and the warm-up, which both use it, so it is destroyed after
        // them.
        QQmlEngine engine;
        std::unique_ptr<QQuickView> view;
        if (window) {
            view = std::make_unique<QQuickView>(&engine, nullptr);
            // A page that uses dialogs, as the app's screens do.
            view->setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick; import QtQuick.Dialogs; "
                                                "Item { width: 200; height: 200; FileDialog {} }")));
            QCOMPARE(view->status(), QQuickView::Ready);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        }
        // Taken once the view is shown, so the view belongs to the count that must stay unchanged.
        const auto windowsBefore = QGuiApplication::topLevelWindows().size();
        DialogWarmUp warmUp(engine, url);
        // Connected after construction: a signal sent from inside the constructor would be missed,
        // and the count of one would fail.
        QSignalSpy finished(&warmUp, &DialogWarmUp::finished);
        QTRY_VERIFY_WITH_TIMEOUT(warmUp.isFinished(), within(10000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(warmUp.built(), built);
        // Lets events run on, so a window opened late still shows in the count.
        QTest::qWait(50);
        QCOMPARE(QGuiApplication::topLevelWindows().size(), windowsBefore);
    }
};

QTEST_MAIN(DialogWarmUpTest)
#include "tst_dialogwarmup.moc"
