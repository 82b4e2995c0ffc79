// The demo service answers the client the way the app uses it: sign-in, the
// seeded library with its content, and the create → upload → process road.
#include "ServiceTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebSocket>
#include <QTemporaryDir>

using namespace quillet;
using namespace quillet::test;

class TestDevService : public QObject
{
    Q_OBJECT

    QProcess m_service;
    QUrl m_base;
    QNetworkAccessManager m_nam;

    /// Signs `client` in as the demo user and creates a meeting recording from `source`.
    Outcome<Recording> signInAndCreate(APIClient &client, const QString &source)
    {
        const auto login = run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        if (login.value && login.value->token)
            client.setToken(login.value->token->accessToken);
        CreateRecordingBody body;
        body.useCaseType = QStringLiteral("meeting");
        body.sourceType = source;
        return run(client.createRecording(body));
    }

    /// Starts `service` with `arguments` and reads the address it prints into `base`.
    static void startService(QProcess &service, const QStringList &arguments, QUrl &base)
    {
        service.start(QStringLiteral(QUILLET_BINARY_DIR "/tools/devservice/quillet-devservice"),
            QStringList {QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        QVERIFY(service.waitForStarted());
        QByteArray out;
        while (out.count('\n') < 3 && service.waitForReadyRead(5000))
            out += service.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.value(0).startsWith("listening on http://127.0.0.1:"), out.constData());
        QVERIFY(lines.value(0).endsWith("/api"));
        QCOMPARE(lines.value(1), QByteArray("demo e-mail: demo@quillet.app"));
        QVERIFY(lines.value(2).startsWith("demo password: "));
        base = QUrl(QString::fromLatin1(lines.value(0).mid(int(qstrlen("listening on ")))));
    }

private Q_SLOTS:
    void initTestCase() { startService(m_service, {}, m_base); }

    void cleanupTestCase()
    {
        m_service.kill();
        m_service.waitForFinished();
    }

    void badOptionsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("port out of range") << QStringList {"--port", "70000"} << QByteArray("--port");
        QTest::newRow("port not a number") << QStringList {"--port", "x"} << QByteArray("--port");
        QTest::newRow("rate negative") << QStringList {"--upload-rate", "-5"} << QByteArray("--upload-rate");
        QTest::newRow("rate not a number") << QStringList {"--upload-rate", "fast"} << QByteArray("--upload-rate");
    }

    void badOptionsAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        QProcess service;
        service.start(QStringLiteral(QUILLET_BINARY_DIR "/tools/devservice/quillet-devservice"), arguments);
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 2);
        QVERIFY(service.readAllStandardError().contains(message));
        QVERIFY(service.readAllStandardOutput().isEmpty());
    }

    void signInAndBrowse()
    {
        APIClient client(m_base, std::nullopt, &m_nam);
        QCOMPARE(run(client.fetchCurrentUser()).code(), QStringLiteral("AUTH_REQUIRED"));
        QCOMPARE(run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("wrong"))).code(),
            QStringLiteral("AUTH_REQUIRED"));
        const auto login = run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        QVERIFY2(login.value && login.value->token, qPrintable(login.code()));
        client.setToken(login.value->token->accessToken);

        QCOMPARE(run(client.fetchCurrentUser()).value.value_or(User {}).email, QStringLiteral("demo@quillet.app"));
        QCOMPARE(run(client.listOrgs()).value.value_or(QList<OrgSummary> {}).size(), 2);
        const auto library = run(client.listRecordings(std::nullopt, std::nullopt, 100, 0));
        QVERIFY2(library.value, qPrintable(library.code()));
        QCOMPARE(library.value->items.size(), 12);
        QVERIFY(run(client.listRecordings(QStringLiteral("ship"), QStringLiteral("meeting"), 100, 0)).value);
        const QString first = library.value->items.first().id;
        QVERIFY(run(client.getTranscript(first)).value);
        QVERIFY(run(client.getSummary(first)).value);
        QVERIFY(run(client.listComments(first)).value);
        QVERIFY(run(client.listFolders()).value);
        QVERIFY(run(client.getAudioURL(first)).value);
        QVERIFY(run(client.askRecording(first, QStringLiteral("What did we decide?"))).value);
        QVERIFY(run(client.listAskThreads()).value);
        // The demo conversation holds a question and its cited answer.
        const auto thread = run(client.getAskThread(QStringLiteral("thread-1")));
        QVERIFY(thread.value);
        QCOMPARE(thread.value->messages.size(), 2);
        QCOMPARE(thread.value->messages.at(1).citations.value(0).recordingId, first);
        QVERIFY(run(client.listDmThreads()).value);
        QVERIFY(run(client.listTemplates()).value);
        QVERIFY(run(client.getOrgAnalytics(QStringLiteral("org-acme"))).value);
        QVERIFY(run(client.getPrivacySettings()).value);
        QVERIFY(run(client.listVocabulary()).value);
        QVERIFY(run(client.listUpcomingMeetings()).value);
    }

    void recordUploadAndProcess()
    {
        APIClient client(m_base, std::nullopt, &m_nam);
        const auto created = signInAndCreate(client, QStringLiteral("menu_bar"));
        QVERIFY2(created.value, qPrintable(created.code()));
        QTemporaryDir dir;
        QFile audio(dir.filePath(QStringLiteral("take.m4a")));
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write("audio") == 5);
        audio.close();
        const auto uploaded = run(client.uploadRecordingAudio(created.value->id, audio.fileName(), 42.5));
        QVERIFY2(uploaded.value, qPrintable(uploaded.code()));
        QCOMPARE(uploaded.value->durationSeconds, 42.5);
        QVERIFY(run(client.processRecording(created.value->id)).value);
        const auto status = run(client.getProcessingStatus(created.value->id));
        QVERIFY(status.value);
        QCOMPARE(status.value->status, QStringLiteral("queued"));
        QVERIFY(run(client.deleteRecording(created.value->id)).ok);
        QCOMPARE(run(client.getRecording(created.value->id)).code(), QStringLiteral("NOT_FOUND"));
    }

    // With an upload rate the service reads bodies like a slow link, so the
    // answer can only come once the whole body has trickled in.
    void uploadRateSlowsBodies()
    {
        QProcess slow;
        QUrl base;
        startService(slow, {QStringLiteral("--upload-rate"), QStringLiteral("256")}, base);
        const auto stop = qScopeGuard([&slow] {
            slow.kill();
            slow.waitForFinished();
        });
        APIClient client(base, std::nullopt, &m_nam);
        const auto created = signInAndCreate(client, QStringLiteral("upload"));
        QVERIFY2(created.value, qPrintable(created.code()));
        QTemporaryDir dir;
        QFile audio(dir.filePath(QStringLiteral("take.m4a")));
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write(QByteArray(768 * 1024, 'a')) == 768 * 1024);
        audio.close();
        QElapsedTimer timer;
        timer.start();
        const auto uploaded = run(client.uploadRecordingAudio(created.value->id, audio.fileName(), 10.0));
        QVERIFY2(uploaded.value, qPrintable(uploaded.code()));
        // 768 KiB at 256 KiB a second takes three seconds; what arrived with
        // the request's head is read at once, so a little less is allowed.
        QVERIFY2(timer.elapsed() >= 1500, qPrintable(QString::number(timer.elapsed())));
    }

    // The scripted live transcript follows the audio the recording has
    // received, across a reconnection, and the finished recording is as long
    // as all of it.
    void liveTranscriptFollowsTheAudio()
    {
        APIClient client(m_base, std::nullopt, &m_nam);
        const auto created = signInAndCreate(client, QStringLiteral("live"));
        QVERIFY2(created.value, qPrintable(created.code()));
        const QString id = created.value->id;

        QList<double> starts;
        QStringList texts;
        const auto openSession = [&](QWebSocket &socket) {
            const auto token = run(client.fetchStreamToken());
            QVERIFY(token.value);
            QUrl url = m_base;
            url.setScheme(QStringLiteral("ws"));
            url.setPath(QStringLiteral("/api/ws/live/") + id);
            url.setQuery(QStringLiteral("token=") + *token.value);
            connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
                const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
                texts.append(o.value("type").toString());
                for (const QJsonValue &segment : o.value("segments").toArray())
                    starts.append(segment.toObject().value("start").toDouble());
            });
            QSignalSpy connected(&socket, &QWebSocket::connected);
            socket.open(url);
            QVERIFY(connected.wait(5000));
            socket.sendTextMessage(QStringLiteral(R"({"type":"start","format":"pcm_s16le","sample_rate":16000,"channels":1})"));
        };

        {
            QWebSocket first;
            openSession(first);
            first.sendBinaryMessage(QByteArray(96000, '\0'));
            QTRY_COMPARE(starts.size(), 1);
            first.abort();
        }
        QWebSocket second;
        openSession(second);
        second.sendBinaryMessage(QByteArray(96000, '\0'));
        second.sendBinaryMessage(QByteArray(3200, '\0')); // a short remainder: no sentence
        QTRY_COMPARE(starts.size(), 2);
        QCOMPARE(starts, (QList<double> {0.0, 3.0}));
        second.sendTextMessage(QStringLiteral(R"({"type":"done","mime_type":"pcm_s16le"})"));
        QTRY_VERIFY(texts.contains(QStringLiteral("done")));
        QCOMPARE(starts.size(), 2);
        const auto status = run(client.getProcessingStatus(id));
        QVERIFY(status.value);
        QCOMPARE(status.value->durationSeconds.value_or(0), 6.1);

        // Then it is processed like an upload, into the transcript that was streamed.
        QCOMPARE(status.value->status, QStringLiteral("queued"));
        QTRY_VERIFY_WITH_TIMEOUT(run(client.getProcessingStatus(id)).value->status == u"ready", 20000);
        const auto transcript = run(client.getTranscript(id));
        QVERIFY(transcript.value);
        QStringList lines;
        for (const Segment &segment : transcript.value->segments)
            lines.append(segment.text);
        QCOMPARE(lines, (QStringList {QStringLiteral("Okay, let's get started with the weekly sync."),
                            QStringLiteral("First item: the launch checklist is almost done.")}));
    }
};

QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
