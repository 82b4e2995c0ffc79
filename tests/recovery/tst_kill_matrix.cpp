// Each road that moves audio, killed half-way (SIGKILL, so nothing of the app
// runs on the way out) and launched again: the audio reaches the service
// exactly once, no copy is left in the temporary or scratch folders, and no
// recording without audio is left on the service.
#include "FakeLiveSocket.h"
#include "FakeService.h"
#include "StatusBody.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace quillet::test;

namespace {

QJsonObject recordingJson(const QString &id)
{
    return QJsonObject {{"id", id}, {"title", "T"}, {"use_case_type", "general"}, {"source_type", "upload"},
        {"duration_seconds", 1.0}, {"status", "uploaded"}, {"transcript_status", "pending"},
        {"summary_status", "pending"}, {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};
}

/// Every file below `folder`, as paths relative to it.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

/// The service as far as audio goes: recordings made, deleted, and the
/// uploads it accepted. Uploads stall while `stall` is set, as a service
/// that is still reading the body when the client dies.
struct Service
{
    FakeService fake;
    std::unique_ptr<FakeLiveSocket> live;
    QSet<QString> created;
    QMap<QString, int> accepted;
    bool stall = false;
    int uploadsSeen = 0;
    /// A recording made for an upload reads "uploaded" until its audio is in.
    bool uploadedUntilAudio = false;

    Service()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        live = std::make_unique<FakeLiveSocket>(fake);
        fake.route("POST", QStringLiteral("/recordings"), [this](const Request &) {
            const QString id = QStringLiteral("r%1").arg(created.size() + 1);
            created.insert(id);
            return Reply::json(201, recordingJson(id));
        });
        fake.route("POST", QStringLiteral("/recordings/:id/upload"), [this](const Request &r) {
            ++uploadsSeen;
            if (stall)
                return Reply::stall();
            const QString id = r.segments.value(2);
            bool hasAudio = false;
            for (const MultipartPart &part : r.parts)
                hasAudio = hasAudio || (part.fileName && part.body.size() > 1000);
            if (hasAudio)
                accepted[id] += 1;
            return Reply::json(200, recordingJson(id));
        });
        fake.route("POST", QStringLiteral("/recordings/:id/process"),
            [](const Request &r) { return Reply::json(200, recordingJson(r.segments.value(2))); });
        fake.route("DELETE", QStringLiteral("/recordings/:id"), [this](const Request &r) {
            created.remove(r.segments.value(2));
            return Reply::empty(204);
        });
        // The service gives up on a live recording whose stream was cut off.
        fake.route("GET", QStringLiteral("/recordings/:id/status"), [this](const Request &r) {
            if (uploadedUntilAudio && !accepted.contains(r.segments.value(2)))
                return Reply::json(200, statusJson("uploaded"));
            return Reply::json(200, statusJson("failed", {{"transcript_status", "failed"}}));
        });
        fake.answer("GET", QStringLiteral("/auth/ws-token"), Reply::json(200, QJsonObject {{"token", "ws"}}));
        fake.answer("GET", QStringLiteral("/auth/me"), Reply::json(200, QJsonObject {{"id", "u1"}}));
        fake.answer("POST", QStringLiteral("/recordings/:id/client-diag"), Reply::empty(204));
    }
};

} // namespace

class KillMatrixTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QProcessEnvironment m_env;

    QString path(const QString &name) const { return m_root.filePath(name); }

    void startHelper(QProcess &helper, const QStringList &args)
    {
        helper.setProcessEnvironment(m_env);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(qEnvironmentVariable("QUILLET_KILL_HELPER"), args);
        QVERIFY(helper.waitForStarted(10000));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        for (const QString &folder : {"data", "cache", "config", "tmp", "kept", "runtime"}) {
            QDir(path(folder)).removeRecursively();
            QVERIFY(QDir().mkpath(path(folder)));
        }
        QFile::setPermissions(
            path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        m_env.insert(QStringLiteral("TMPDIR"), path("tmp"));
    }

    void killedAndLaunchedAgain_data()
    {
        QTest::addColumn<QString>("road");
        // What the service makes of a live recording whose stream was cut off.
        QTest::addColumn<QString>("cutStream");
        QTest::newRow("quick recording") << QStringLiteral("record") << QString();
        QTest::newRow("import upload") << QStringLiteral("import") << QString();
        QTest::newRow("live stream, given up") << QStringLiteral("live") << QStringLiteral("failed");
        // Still waiting for the rest: the audio it never confirmed is
        // offered, and recovered into that recording, which it fills.
        QTest::newRow("live stream, left uploaded") << QStringLiteral("live") << QStringLiteral("uploaded");
        QTest::newRow("retry pass") << QStringLiteral("retry") << QString();
    }

    void killedAndLaunchedAgain()
    {
        QFETCH(QString, road);
        QFETCH(QString, cutStream);
        Service service;
        if (cutStream == u"uploaded")
            service.fake.answer(
                "GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("uploaded")));
        const QString url = service.fake.baseUrl().toString();
        const QString token = QStringLiteral("token");

        QStringList args {road};
        if (road == u"record") {
            args << path("kept");
        } else if (road == u"import") {
            const QString audio = m_root.filePath(QStringLiteral("Interview.m4a"));
            QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                         {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a",
                             "aac", "-y", audio}),
                0);
            args << url << token << audio;
            service.stall = true;
            service.uploadedUntilAudio = true;
        } else if (road == u"retry") {
            // A recording kept by an earlier run, as the quick recorder leaves one.
            QFile audio(path("kept/0B6E5F9A-5C1D-4F7E-9D51-2B7C8A6E4F10.m4a"));
            QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write(QByteArray(20000, 'a')) == 20000);
            audio.close();
            QFile record(path("kept/0B6E5F9A-5C1D-4F7E-9D51-2B7C8A6E4F10.json"));
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(R"({"audioFilename":"0B6E5F9A-5C1D-4F7E-9D51-2B7C8A6E4F10.m4a","title":"Kept",)"
                         R"("useCaseRaw":"general","durationSeconds":3,"createdAt":700000000})");
            record.close();
            args << url << token << path("kept");
            service.stall = true;
        } else {
            args << url << token;
        }

        QProcess helper;
        startHelper(helper, args);
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += helper.readAllStandardOutput()).contains("running") || helper.state() != QProcess::Running, 30000);
        QCOMPARE(helper.state(), QProcess::Running);
        if (road == u"import" || road == u"retry") {
            // Killed while the service reads the audio.
            QTRY_VERIFY_WITH_TIMEOUT(service.uploadsSeen == 1, 30000);
        } else if (road == u"live") {
            // Killed with more audio streamed than the keep rule's 5 s.
            QTRY_VERIFY_WITH_TIMEOUT(!service.live->sessions().isEmpty(), 30000);
            qsizetype streamed = 0;
            connect(service.live.get(), &FakeLiveSocket::binaryReceived, this,
                [&](int, qsizetype bytes) { streamed += bytes; });
            QTRY_VERIFY_WITH_TIMEOUT(streamed > 7 * 32000, 30000);
        }
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QVERIFY(service.accepted.isEmpty());

        service.stall = false;
        QProcess relaunch;
        startHelper(relaunch, {QStringLiteral("relaunch"), url, token, path("kept")});
        // The service answers from this process's event loop, which must keep running.
        QTRY_VERIFY_WITH_TIMEOUT(relaunch.state() == QProcess::NotRunning, 60000);
        const QByteArray relaunchSaid = relaunch.readAllStandardOutput();
        QCOMPARE(relaunch.exitCode(), 0);
        QCOMPARE(relaunchSaid.contains("offered 1"), road == u"live");

        // Exactly once, into the one recording made, which now has its audio.
        QCOMPARE(service.accepted.size(), 1);
        QCOMPARE(service.accepted.first(), 1);
        QCOMPARE(service.created, QSet<QString> {service.accepted.firstKey()});
        QCOMPARE(filesIn(path("tmp")), QStringList());
        QCOMPARE(filesIn(path("cache/Quillet")), QStringList());
        QCOMPARE(filesIn(path("kept")), QStringList());
        QCOMPARE(filesIn(path("data/Quillet/Imports")), QStringList());
        QCOMPARE(filesIn(path("data/Quillet/LiveBackups")), QStringList());
    }
};

QTEST_GUILESS_MAIN(KillMatrixTest)
#include "tst_kill_matrix.moc"
