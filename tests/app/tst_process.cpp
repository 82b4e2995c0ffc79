// The application as a process: it starts to a first frame and ends in order
// on SIGTERM and SIGINT.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class ProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void endsOnSignal()
    {
        QFETCH(int, signal);
        QTemporaryDir config;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QUILLET_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(QUILLET_BINARY_DIR "/Quillet/quillet"), {});
        QVERIFY(app.waitForStarted(5000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("first-frame-epoch-ms="), 20000);
        ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"
