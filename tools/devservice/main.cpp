// quillet-devservice: the fake service with a seeded, in-memory demo account,
// so the app can be run and looked at without a real account. Loopback only.
//
//   quillet-devservice [--port N] [--long-meeting] [--sessions FILE] [--upload-rate KIB]
//
// --port 0 (or none) takes any free port. --long-meeting adds a heavy user's
// data for the long-list benchmark: a day-long recording, a long Ask
// conversation and a long message thread (LongMeeting.h). --upload-rate reads
// request bodies at most this many KiB a second, like a slow link.
//
// Sign in with the e-mail and password it prints (QUILLET_DEMO_EMAIL and
// QUILLET_DEMO_PASSWORD override them). The demo data lives in memory; only
// the session tokens it issued are kept in FILE (by default in the user's
// data folder), so a restart does not sign the app out.

#include "DemoService.h"
#include "FakeLiveSocket.h"
#include "FakeService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>

using namespace quillet::test;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillet-devservice"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Demo Quillet service with seeded data, on 127.0.0.1."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(portOption);
    QCommandLineOption longOption(QStringLiteral("long-meeting"),
        QStringLiteral("Add a day-long recording, a long Ask conversation and a long message thread."));
    parser.addOption(longOption);
    QCommandLineOption sessionsOption(QStringLiteral("sessions"),
        QStringLiteral("File that keeps the issued sessions across restarts."), QStringLiteral("FILE"),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/sessions"));
    parser.addOption(sessionsOption);
    QCommandLineOption rateOption(QStringLiteral("upload-rate"),
        QStringLiteral("Read request bodies at most this many KiB a second (0: no limit)."), QStringLiteral("KIB"),
        QStringLiteral("0"));
    parser.addOption(rateOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    QTextStream err(stderr);
    if (!ok || port > 65535) {
        err << "quillet-devservice: --port needs a number from 0 to 65535\n";
        return 2;
    }
    const uint rateKib = parser.value(rateOption).toUInt(&ok);
    if (!ok || rateKib > 1024 * 1024) {
        err << "quillet-devservice: --upload-rate needs a number of KiB from 0 to 1048576\n";
        return 2;
    }

    const QString email = qEnvironmentVariable("QUILLET_DEMO_EMAIL", QStringLiteral("demo@quillet.app"));
    const QString password = qEnvironmentVariable("QUILLET_DEMO_PASSWORD", QStringLiteral("demo-password"));

    FakeService fake;
    fake.setRecording(false); // a long-running service must not keep every request
    fake.setBodyReadRate(qint64(rateKib) * 1024);
    if (!fake.start(quint16(port))) {
        err << "quillet-devservice: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    DemoService demo(fake, {email, password, parser.value(sessionsOption), {}});
    if (parser.isSet(longOption))
        demo.addLongMeeting();
    FakeLiveSocket live(fake);
    demo.playLiveScript(live);

    QTextStream out(stdout);
    out << "listening on " << fake.baseUrl().toString() << '\n'
        << "demo e-mail: " << email << '\n'
        << "demo password: " << password << '\n';
    out.flush();
    return app.exec();
}
