// quillet-devservice: the fake service with a seeded, in-memory demo account,
// so the app can be run and looked at without a real account. Loopback only.
//
//   quillet-devservice [--port N] [--long-meeting] [--sessions FILE] [--upload-rate KIB]
//                      [--bulk-recordings N [--bulk-processing N]] [--upload-answer-kib KIB]
//
// --port 0 (or none) takes any free port. --long-meeting adds a heavy user's
// data for the long-list benchmark: a day-long recording, a long Ask
// conversation and a long message thread (LongMeeting.h). --upload-rate reads
// request bodies at most this many KiB a second, like a slow link.
// --bulk-recordings adds N ready recordings older than the others (a big
// account), of which the --bulk-processing newest are still being transcribed
// and stay so; --upload-answer-kib makes the answer to an upload that long, as
// does a POST to /api/dev/upload-answer-kib/KIB while it runs.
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
#include <QJsonObject>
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
    QCommandLineOption bulkOption(QStringLiteral("bulk-recordings"),
        QStringLiteral("Add this many ready recordings, older than the others."), QStringLiteral("N"),
        QStringLiteral("0"));
    parser.addOption(bulkOption);
    QCommandLineOption bulkProcessingOption(QStringLiteral("bulk-processing"),
        QStringLiteral("Of the added recordings, this many of the newest stay in processing."), QStringLiteral("N"),
        QStringLiteral("0"));
    parser.addOption(bulkProcessingOption);
    QCommandLineOption uploadAnswerOption(QStringLiteral("upload-answer-kib"),
        QStringLiteral("Answer an upload with at least this many KiB."), QStringLiteral("KIB"), QStringLiteral("0"));
    parser.addOption(uploadAnswerOption);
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

    const uint bulk = parser.value(bulkOption).toUInt(&ok);
    if (!ok || bulk > 1000000) {
        err << "quillet-devservice: --bulk-recordings needs a number from 0 to 1000000\n";
        return 2;
    }
    const uint bulkProcessing = parser.value(bulkProcessingOption).toUInt(&ok);
    if (!ok || bulkProcessing > bulk) {
        err << "quillet-devservice: --bulk-processing needs a number from 0 to that of --bulk-recordings\n";
        return 2;
    }
    const uint answerKib = parser.value(uploadAnswerOption).toUInt(&ok);
    if (!ok || answerKib > 256 * 1024) {
        err << "quillet-devservice: --upload-answer-kib needs a number of KiB from 0 to 262144\n";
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
    demo.setUploadAnswerBytes(qsizetype(answerKib) * 1024);
    // The same, changed while running (a benchmark makes one upload's answer long).
    fake.route("POST", QStringLiteral("/dev/upload-answer-kib/:kib"), [&demo](const Request &r) {
        bool valid = false;
        const uint kib = r.param(QStringLiteral("kib")).toUInt(&valid);
        if (!valid || kib > 256 * 1024)
            return Reply::json(400, QJsonObject {{"detail", "KiB from 0 to 262144"}});
        demo.setUploadAnswerBytes(qsizetype(kib) * 1024);
        return Reply::empty(204);
    });
    if (parser.isSet(longOption))
        demo.addLongMeeting();
    demo.addBulkRecordings(int(bulk), int(bulkProcessing));
    FakeLiveSocket live(fake);
    demo.playLiveScript(live);

    QTextStream out(stdout);
    out << "listening on " << fake.baseUrl().toString() << '\n'
        << "demo e-mail: " << email << '\n'
        << "demo password: " << password << '\n';
    out.flush();
    return app.exec();
}
