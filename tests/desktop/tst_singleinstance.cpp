#include "platform/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace quillet;

namespace {
// A connection that never reached a bus: a session started without one.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_qs, u"nobus"_qs);
}

QString hostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

// A pid no process has: one that ran and ended.
qint64 endedPid()
{
    QProcess done;
    done.start(u"true"_qs);
    done.waitForFinished();
    return done.processId() ? done.processId() : 999999;
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
    QTemporaryDir m_data;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
        // A data folder of this program's own, for it and the copies it
        // starts: the lock and socket of the usual one are any other test's
        // (or the user's running Quillet's), which later copies would hand over to.
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }

    // The second copy starts as the desktop starts it: a desktop may set
    // QT_QPA_PLATFORM=wayland for every application, whether or not Qt's
    // Wayland platform is installed.
    void secondLaunchHandsItsLinkToTheRunningInstance_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("offscreen") << u"offscreen"_qs;
        QTest::newRow("wayland set by the session") << u"wayland"_qs;
    }

    void secondLaunchHandsItsLinkToTheRunningInstance()
    {
        QFETCH(QString, platform);
        SingleInstance running;
        QCOMPARE(running.start({u"quillet"_qs}), SingleInstance::Role::Primary);
        QSignalSpy received(&running, &SingleInstance::urlsReceived);
        QSignalSpy activated(&running, &SingleInstance::activationRequested);

        const QString link = u"app.quillet.macos://cb?handoff=H&state=S"_qs;
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_qs, platform);
        // No Wayland display here: the Wayland platform, if it were there, fails.
        env.remove(u"WAYLAND_DISPLAY"_qs);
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

    // Whatever a copy that is gone left in the data folder's lock, a copy
    // started without a bus takes it over and starts.
    void leftOverLocksAreTakenOver_data()
    {
        QTest::addColumn<QByteArray>("contents");
        const QByteArray host = hostName().toLocal8Bit();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no line feed") << QByteArray("4242");
        QTest::newRow("unreadable pid") << QByteArray("not-a-pid\nquillet\n" + host + "\n");
        QTest::newRow("ended copy") << QByteArray::number(endedPid()) + "\nquillet\n" + host + "\n";
        // Pid 1 runs on every machine; on another host it says nothing of this one.
        QTest::newRow("another host") << QByteArray("1\nquillet\nsome-other-host\n");
        QTest::newRow("another machine") << QByteArray("1\nquillet\n" + host + "\n0123456789abcdef\nboot\n");
        QTest::newRow("binary junk") << QByteArray("\xff\xfe\0\n\n\n\n\n", 9);
    }

    void leftOverLocksAreTakenOver()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir data;
        const QString lockPath = data.filePath(u"instance.lock"_qs);
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(contents);
        lock.close();
        const auto guard = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"nobus"_qs); });
        {
            SingleInstance copy(noBus(), u"com.quillet.macos.test.leftover"_qs, lockPath);
            QCOMPARE(copy.start({u"quillet"_qs, u"app.quillet.macos://cb?x=1"_qs}), SingleInstance::Role::Alone);
            QCOMPARE(copy.takeUrls().size(), 1);
        }
        // Once that copy ends, the next one starts too.
        SingleInstance next(noBus(), u"com.quillet.macos.test.leftover"_qs, lockPath);
        QCOMPARE(next.start({u"quillet"_qs}), SingleInstance::Role::Alone);
    }

    // A copy running without a bus holds the data folder: a second copy, with
    // a bus or without, and with a data folder it can write or not, hands its
    // link over to it and ends, rather than running beside it.
    void aSecondCopyHandsOverToTheCopyWithoutABus_data()
    {
        QTest::addColumn<bool>("secondHasBus");
        QTest::addColumn<bool>("readOnlyData");
        QTest::newRow("no bus") << false << false;
        QTest::newRow("no bus, data folder cannot be written") << false << true;
        QTest::newRow("with a bus") << true << false;
        QTest::newRow("with a bus, data folder cannot be written") << true << true;
    }

    void aSecondCopyHandsOverToTheCopyWithoutABus()
    {
        QFETCH(bool, secondHasBus);
        QFETCH(bool, readOnlyData);
        QTemporaryDir home;
        QString dataHome = home.filePath(u"data"_qs);
        if (readOnlyData) {
            // A file where the folder should be: nothing can be made inside.
            QFile blocker(dataHome);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(dataHome + u"/Quillet"_qs));
        }
        // Where the application puts its lock for this data folder.
        const QString lockPath = dataHome + u"/Quillet/instance.lock"_qs;
        const auto guard = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"nobus"_qs); });
        SingleInstance first(noBus(), u"com.quillet.macos.test.lockonly"_qs, lockPath);
        QCOMPARE(first.start({u"quillet"_qs}), SingleInstance::Role::Alone);
        QSignalSpy received(&first, &SingleInstance::urlsReceived);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        const QString link = u"app.quillet.macos://cb?handoff=L&state=S"_qs;
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        env.insert(u"XDG_DATA_HOME"_qs, dataHome);
        if (!secondHasBus)
            env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, u"unix:path=/nonexistent/bus"_qs);
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto stop = qScopeGuard([&second] {
            if (second.state() != QProcess::NotRunning) {
                second.kill();
                second.waitForFinished();
            }
        });
        QSignalSpy finished(&second, &QProcess::finished);
        second.start(QStringLiteral(QUILLET_BINARY_DIR "/Quillet/quillet"), {link});
        QVERIFY2(finished.wait(20000), "the second copy ran beside the first");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(first.takeUrls(), QList<QUrl> {QUrl(link)});
        if (secondHasBus)
            QVERIFY(
                !QDBusConnection::sessionBus().interface()->isServiceRegistered(SingleInstance::defaultServiceName));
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
