#include "platform/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

using namespace quillet;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus"); }

    void secondLaunchHandsItsLinkToTheRunningInstance()
    {
        SingleInstance running;
        QCOMPARE(running.start({u"quillet"_qs}), SingleInstance::Role::Primary);
        QSignalSpy received(&running, &SingleInstance::urlsReceived);
        QSignalSpy activated(&running, &SingleInstance::activationRequested);

        const QString link = u"app.quillet.macos://cb?handoff=H&state=S"_qs;
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        second.setProcessEnvironment(env);
        QSignalSpy finished(&second, &QProcess::finished);
        // Waiting through the event loop: the running instance must answer meanwhile.
        second.start(QStringLiteral(QUILLET_BINARY_DIR "/Quillet/quillet"), {link});
        QVERIFY(finished.wait(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(activated.size(), 1);
        const QList<QUrl> urls = running.takeUrls();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.first().toString(QUrl::FullyEncoded), link);
        QCOMPARE(urls.first().query(), u"handoff=H&state=S"_qs);
        QVERIFY(running.takeUrls().isEmpty());
    }

    void firstLaunchKeepsItsOwnLink()
    {
        SingleInstance first(QDBusConnection::sessionBus(), u"com.quillet.macos.test.first"_qs);
        QCOMPARE(first.start({u"quillet"_qs, u"--flag"_qs, u"app.quillet.macos://cb?handoff=A&state=B"_qs}),
            SingleInstance::Role::Primary);
        QCOMPARE(first.takeUrls(), QList<QUrl> {QUrl(u"app.quillet.macos://cb?handoff=A&state=B"_qs)});
    }

    void onlyLinksOfTheAppsSchemeAreTaken_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("taken");
        QTest::newRow("ours") << u"app.quillet.macos://cb?handoff=H&state=S"_qs << true;
        QTest::newRow("ours, upper-case scheme") << u"APP.Quillet.macOS://cb"_qs << true;
        QTest::newRow("web address") << u"https://example.com/cb?handoff=H"_qs << false;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false;
        QTest::newRow("launch flag") << u"--quillet-demo-meeting-hud"_qs << false;
        QTest::newRow("malformed") << u"app.quillet.macos://cb/%zz"_qs << false;
    }

    void onlyLinksOfTheAppsSchemeAreTaken()
    {
        QFETCH(QString, argument);
        QFETCH(bool, taken);
        QCOMPARE(SingleInstance::appUrls({argument}).size(), taken ? 1 : 0);
    }

    void anOwnerThatDoesNotAnswerIsAFailure()
    {
        // Something holds the name but serves no instance object.
        QDBusConnection squatter = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"squatter"_qs);
        QVERIFY(squatter.registerService(u"com.quillet.macos.test.squatted"_qs));
        SingleInstance late(QDBusConnection::sessionBus(), u"com.quillet.macos.test.squatted"_qs);
        QCOMPARE(late.start({u"quillet"_qs, u"app.quillet.macos://cb"_qs}), SingleInstance::Role::Failed);
        QVERIFY(!late.errorString().isEmpty());
        QVERIFY(late.takeUrls().isEmpty());
        QDBusConnection::disconnectFromBus(u"squatter"_qs);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
