// The demo service answers the client the way the app uses it: sign-in, the
// seeded library with its content, and the create → upload → process road.
#include "ServiceTestSupport.h"

#include "LongMeeting.h"
#include "TestTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebSocket>
#include <QTemporaryDir>

#include <algorithm>

using namespace quillet;
using namespace quillet::test;

// Drives the demo service as a real child process and talks to it over HTTP and WebSocket through
// APIClient. One instance, started before the first test, serves the tests that need no special
// options. The others start a process of their own through startService and work against the URL
// it returns. Signing in yields a token that has to be set on a client before its signed-in calls.
// Recordings made by the tests stay in the shared service unless a test deletes them.
class TestDevService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the tests that use m_base. It is declared after m_dir and so destroyed before it,
    // while the folder of the sessions file still exists.
    QProcess m_service;
    // Set once in initTestCase and ends in "/api", which startService checks; live sessions
    // replace that path as a whole.
    QUrl m_base;
    // Handed by pointer to the clients, which live inside the test functions, so the manager
    // outlives them.
    QNetworkAccessManager m_nam;

    /// Starts the demo service with `options` on any free port; its base URL, empty on failure.
    static QUrl startService(QProcess &service, const QStringList &options = {})
    {
        // Port 0 lets the system pick a free port, so several services can run side by side. The
        // number chosen is known only from the first line the service prints.
        service.start(QStringLiteral(QUILLET_BINARY_DIR "/tools/devservice/quillet-devservice"),
            QStringList {QStringLiteral("--port"), QStringLiteral("0")} + options);
        // An empty URL is invalid, so callers detect the failure with isValid().
        if (!service.waitForStarted())
            return {};
        // The long-meeting data is generated before the service listens, which
        // takes seconds on a loaded or instrumented build.
        QByteArray out;
        // Output may arrive in pieces, so it is gathered until three full lines are there. The
        // time limit applies to each wait, not to the whole loop. A timeout or an early exit ends
        // the loop with what has come so far, and the check below then refuses it.
        while (out.count('\n') < 3 && service.waitForReadyRead(quillet::test::within(10000)))
            out += service.readAllStandardOutput();
        // value() yields an empty array for a line that is not there, so short output fails the
        // comparison instead of reading past the end.
        const QList<QByteArray> lines = out.split('\n');
        // The three lines are a fixed contract with the service: address, e-mail, password. The
        // password line is checked by its prefix alone. A change to the service's wording has to
        // be made here too.
        if (!lines.value(0).startsWith("listening on http://127.0.0.1:") || !lines.value(0).endsWith("/api")
            || lines.value(1) != "demo e-mail: demo@quillet.app" || !lines.value(2).startsWith("demo password: ")) {
            qWarning("unexpected start of the demo service: %s", out.constData());
            return {};
        }
        return QUrl(QString::fromLatin1(lines.value(0).mid(int(qstrlen("listening on ")))));
    }

    /// A client of the service at `base`, signed in as the demo user.
    std::unique_ptr<APIClient> signedIn(const QUrl &base)
    {
        // The client starts without a token; the one from the login answer is put in below.
        auto client = std::make_unique<APIClient>(base, std::nullopt, &m_nam);
        const auto login = run(client->logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        // Both the answer and the token in it are optional. A failed login is not reported here:
        // the client comes back without a token, and the caller sees it in the result of its next
        // call.
        if (login.value && login.value->token)
            client->setToken(login.value->token->accessToken);
        return client;
    }

    /// Signs `client` in as the demo user and creates a meeting recording from `source`.
    Outcome<Recording> signInAndCreate(APIClient &client, const QString &source)
    {
        // Works on the caller's client, so the token stays set for the calls the test makes
        // afterwards.
        const auto login = run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        if (login.value && login.value->token)
            client.setToken(login.value->token->accessToken);
        CreateRecordingBody body;
        body.useCaseType = QStringLiteral("meeting");
        // The source is what sets the callers apart: "menu_bar", "upload" or "live". The use case
        // is the same for all three.
        body.sourceType = source;
        return run(client.createRecording(body));
    }

private Q_SLOTS:
    // Qt Test runs this once before the first test. If a check fails here, the tests are not run,
    // so they can rely on m_base.
    void initTestCase()
    {
        // Keeping the sessions file in m_dir means the sign-ins of one run are gone with the
        // directory and cannot affect the next.
        m_base = startService(m_service, {QStringLiteral("--sessions"), m_dir.filePath(QStringLiteral("sessions"))});
        QVERIFY(m_base.isValid());
    }

    void cleanupTestCase()
    {
        // kill() needs no cooperation from the service, and waiting afterwards makes sure the
        // process has ended before its QProcess is destroyed.
        m_service.kill();
        m_service.waitForFinished();
    }

    void badOptionsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // A text the error output has to contain. The option's name is enough, so the rest of the
        // message can be reworded freely.
        QTest::addColumn<QByteArray>("message");
        // 70000 is a proper number but above 65535, the highest port; the next row covers text
        // that is no number at all.
        QTest::newRow("port out of range") << QStringList {"--port", "70000"} << QByteArray("--port");
        QTest::newRow("port not a number") << QStringList {"--port", "x"} << QByteArray("--port");
        QTest::newRow("rate negative") << QStringList {"--upload-rate", "-5"} << QByteArray("--upload-rate");
        QTest::newRow("rate not a number") << QStringList {"--upload-rate", "fast"} << QByteArray("--upload-rate");
    }

    // Starts the program directly instead of through startService, because here it has to exit by
    // itself and print no address.
    void badOptionsAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        QProcess service;
        service.start(QStringLiteral(QUILLET_BINARY_DIR "/tools/devservice/quillet-devservice"), arguments);
        // Fails if the service accepts the option and keeps running.
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 2);
        QVERIFY(service.readAllStandardError().contains(message));
        // Empty standard output shows that the service gave up before announcing an address, so a
        // script waiting for that line cannot be misled.
        QVERIFY(service.readAllStandardOutput().isEmpty());
    }

    // Goes from refused to signed in, then reads one kind of content after another. Many calls are
    // checked just for a value, which means the answer arrived and could be decoded.
    void signInAndBrowse()
    {
        APIClient client(m_base, std::nullopt, &m_nam);
        QCOMPARE(run(client.fetchCurrentUser()).code(), QStringLiteral("AUTH_REQUIRED"));
        // A wrong password gives the same code as a missing token.
        QCOMPARE(run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("wrong"))).code(),
            QStringLiteral("AUTH_REQUIRED"));
        const auto login = run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        QVERIFY2(login.value && login.value->token, qPrintable(login.code()));
        // Needed before the calls below, which would otherwise be refused like the first one
        // above.
        client.setToken(login.value->token->accessToken);

        // value_or turns a failed call into an empty user, so the comparison fails cleanly instead
        // of reading an empty optional.
        QCOMPARE(run(client.fetchCurrentUser()).value.value_or(User {}).email, QStringLiteral("demo@quillet.app"));
        QCOMPARE(run(client.listOrgs()).value.value_or(QList<OrgSummary> {}).size(), 2);
        const auto library = run(client.listRecordings(std::nullopt, std::nullopt, 100, 0));
        QVERIFY2(library.value, qPrintable(library.code()));
        QCOMPARE(library.value->items.size(), 12);
        // Asks for a decodable answer only; which recordings match is not compared.
        QVERIFY(run(client.listRecordings(QStringLiteral("ship"), QStringLiteral("meeting"), 100, 0)).value);
        // The newest recording may still be processing: browse the newest
        // one that is ready.
        const auto ready = std::find_if(library.value->items.cbegin(), library.value->items.cend(),
            [](const Recording &r) { return r.recordingStatus() == quilletkit::RecordingStatus::ready; });
        // Has to come before the iterator is dereferenced on the next line.
        QVERIFY(ready != library.value->items.cend());
        const QString first = ready->id;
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
        // Ties two pieces of seeded data together: the answer in "thread-1" has to cite the first
        // ready recording of the library. Reordering the seeded recordings can break this line. A
        // missing citation yields a default one, whose id does not match.
        QCOMPARE(thread.value->messages.at(1).citations.value(0).recordingId, first);
        QVERIFY(run(client.listDmThreads()).value);
        QVERIFY(run(client.listTemplates()).value);
        QVERIFY(run(client.getOrgAnalytics(QStringLiteral("org-acme"))).value);
        QVERIFY(run(client.getPrivacySettings()).value);
        QVERIFY(run(client.listVocabulary()).value);
        QVERIFY(run(client.listUpcomingMeetings()).value);
    }

    // Asked for, the heavy user's data is served whole and reads back through
    // the client's strict decoders; the plain demo has none of it.
    void longMeetingData()
    {
        // The shared service runs without the option, so the recording must be unknown there. The
        // temporary client lives until the end of the full statement, long enough for the call.
        QCOMPARE(run(signedIn(m_base)->getRecording(longmeeting::recordingId)).code(), QStringLiteral("NOT_FOUND"));
        QProcess service;
        // A second process with its own sessions file, so the shared service keeps its plain data.
        const QUrl base = startService(service,
            {QStringLiteral("--long-meeting"), QStringLiteral("--sessions"), m_dir.filePath(QStringLiteral("long"))});
        QVERIFY(base.isValid());
        const auto client = signedIn(base);
        const auto library = run(client->listRecordings(std::nullopt, std::nullopt, 100, 0));
        QVERIFY2(library.value, qPrintable(library.code()));
        QCOMPARE(library.value->items.value(0).id, longmeeting::recordingId);
        const auto recording = run(client->getRecording(longmeeting::recordingId));
        QVERIFY2(recording.value, qPrintable(recording.code()));
        // Missing peaks count as an empty list and fail the comparison.
        QCOMPARE(recording.value->waveformPeaks.value_or(QList<double> {}).size(), longmeeting::peakCount);
        const auto transcript = run(client->getTranscript(longmeeting::recordingId));
        QVERIFY2(transcript.value, qPrintable(transcript.code()));
        QCOMPARE(transcript.value->segments.size(), longmeeting::segmentCount);
        QCOMPARE(transcript.value->speakers.size(), longmeeting::speakerCount);
        // Keeps each distinct label once, so its size is the number of speakers who really talk,
        // not just those listed in the transcript. Segments without a label would add one empty
        // entry.
        QSet<QString> labels;
        for (const Segment &segment : std::as_const(transcript.value->segments))
            labels.insert(segment.speakerLabel.value_or(QString()));
        QCOMPARE(labels.size(), longmeeting::speakerCount);
        // Checking one segment well inside the list covers order and content, which the count
        // alone would not.
        QCOMPARE(transcript.value->segments.at(41).text, longmeeting::segmentText(41));
        const auto summary = run(client->getSummary(longmeeting::recordingId));
        QVERIFY2(summary.value, qPrintable(summary.code()));
        QCOMPARE(summary.value->actionItems.size(), longmeeting::actionItemCount);
        const auto thread = run(client->getAskThread(longmeeting::askThreadId));
        QVERIFY2(thread.value, qPrintable(thread.code()));
        // An exchange is a question and its answer, so answers sit at odd indexes; index 1 is the
        // first answer.
        QCOMPARE(thread.value->messages.size(), 2 * longmeeting::exchangeCount);
        QCOMPARE(thread.value->messages.at(1).citations.size(), 2);
        QCOMPARE(thread.value->messages.at(1).citations.at(0).recordingId, longmeeting::recordingId);
        const auto messages = run(client->listDmMessages(longmeeting::dmThreadId));
        QVERIFY2(messages.value, qPrintable(messages.code()));
        QCOMPARE(messages.value->size(), longmeeting::messageCount);
        // The last message is number messageCount - 1 counted from zero, which checks that the
        // list is complete and in order.
        QCOMPARE(messages.value->last().body, longmeeting::messageBody(longmeeting::messageCount - 1));
        service.kill();
        service.waitForFinished();
    }

    // A restart of the demo service keeps the app signed in; a token it never
    // issued is still refused.
    void sessionSurvivesARestart()
    {
        QTemporaryDir dir;
        // The "state" folder does not exist yet in the fresh directory, so the service is given a
        // path whose parent is missing.
        const QString sessions = dir.filePath(QStringLiteral("state/sessions"));
        QProcess first;
        const QUrl base = startService(first, {QStringLiteral("--sessions"), sessions});
        QVERIFY(base.isValid());
        APIClient client(base, std::nullopt, &m_nam);
        const auto login = run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        QVERIFY(login.value && login.value->token);
        // The service is killed, not asked to quit, so the session has to be stored by then;
        // saving at a normal exit would not be enough.
        first.kill();
        first.waitForFinished();
        // The mask keeps just the read bits of group and others, and both must be off because the
        // file holds sign-ins.
        QCOMPARE(QFile(sessions).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());

        QProcess second;
        // Same sessions file but a new process, whose free port may differ, hence the new base
        // URL.
        const QUrl again = startService(second, {QStringLiteral("--sessions"), sessions});
        QVERIFY(again.isValid());
        // Built with the old token and no login, so it works only if the second process knows the
        // session from the file.
        APIClient signedIn(again, login.value->token->accessToken, &m_nam);
        QCOMPARE(run(signedIn.fetchCurrentUser()).value.value_or(User {}).email, QStringLiteral("demo@quillet.app"));
        // Shows that the restarted service compares tokens with its stored ones instead of
        // accepting whatever it gets.
        APIClient stranger(again, QStringLiteral("demo-not-issued"), &m_nam);
        QCOMPARE(run(stranger.fetchCurrentUser()).code(), QStringLiteral("AUTH_REQUIRED"));
        second.kill();
        second.waitForFinished();
    }

    void recordUploadAndProcess()
    {
        APIClient client(m_base, std::nullopt, &m_nam);
        const auto created = signInAndCreate(client, QStringLiteral("menu_bar"));
        QVERIFY2(created.value, qPrintable(created.code()));
        QTemporaryDir dir;
        QFile audio(dir.filePath(QStringLiteral("take.m4a")));
        // Five bytes of plain text are enough here, since the service takes the upload without
        // real audio in it.
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write("audio") == 5);
        // Closing writes the bytes to disk before the client opens the file by its name.
        audio.close();
        const auto uploaded = run(client.uploadRecordingAudio(created.value->id, audio.fileName(), 42.5));
        QVERIFY2(uploaded.value, qPrintable(uploaded.code()));
        // The duration comes from the client's argument; five bytes of text could not yield 42.5
        // seconds.
        QCOMPARE(uploaded.value->durationSeconds, 42.5);
        QVERIFY(run(client.processRecording(created.value->id)).value);
        const auto status = run(client.getProcessingStatus(created.value->id));
        QVERIFY(status.value);
        QCOMPARE(status.value->status, QStringLiteral("queued"));
        // Deleting returns nothing to decode, so ok is checked instead of a value. The next line
        // confirms that the recording is really gone.
        QVERIFY(run(client.deleteRecording(created.value->id)).ok);
        QCOMPARE(run(client.getRecording(created.value->id)).code(), QStringLiteral("NOT_FOUND"));
    }

    // With an upload rate the service reads bodies like a slow link, so the
    // answer can only come once the whole body has trickled in.
    void uploadRateSlowsBodies()
    {
        QProcess slow;
        const QUrl base = startService(slow,
            {QStringLiteral("--upload-rate"), QStringLiteral("256"), QStringLiteral("--sessions"),
                m_dir.filePath(QStringLiteral("slow"))});
        QVERIFY(base.isValid());
        // Stops the service however the test ends, including a failed check that returns early. It
        // is declared after the process, so it runs before the process object is destroyed.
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
        // Started after sign-in and creation, so that only the upload is timed.
        QElapsedTimer timer;
        timer.start();
        const auto uploaded = run(client.uploadRecordingAudio(created.value->id, audio.fileName(), 10.0));
        QVERIFY2(uploaded.value, qPrintable(uploaded.code()));
        // 768 KiB at 256 KiB a second takes three seconds, however much of
        // the body came along with the request's head; half is enough to tell.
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

        // Both lists are shared by the two sessions, so the second adds to what the first
        // received. Despite its name, texts holds the type of each message, not its words.
        QList<double> starts;
        QStringList texts;
        const auto openSession = [&](QWebSocket &socket) {
            const auto token = run(client.fetchStreamToken());
            QVERIFY(token.value);
            QUrl url = m_base;
            url.setScheme(QStringLiteral("ws"));
            url.setPath(QStringLiteral("/api/ws/live/") + id);
            url.setQuery(QStringLiteral("token=") + *token.value);
            // Connected before the socket opens, so no early message is lost. A message without
            // segments yields an empty array and adds no start time.
            connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
                const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
                texts.append(o.value("type").toString());
                for (const QJsonValue &segment : o.value("segments").toArray())
                    starts.append(segment.toObject().value("start").toDouble());
            });
            QSignalSpy connected(&socket, &QWebSocket::connected);
            socket.open(url);
            QVERIFY(connected.wait(5000));
            // 16000 samples a second of two bytes on one channel make 32000 bytes a second; the
            // sizes sent below are chosen from that.
            socket.sendTextMessage(
                QStringLiteral(R"({"type":"start","format":"pcm_s16le","sample_rate":16000,"channels":1})"));
        };

        {
            QWebSocket first;
            openSession(first);
            // 96000 bytes are three seconds of silence, enough for one sentence of the script.
            first.sendBinaryMessage(QByteArray(96000, '\0'));
            // Waiting for the sentence proves that the audio has reached the service before the
            // connection is cut.
            QTRY_COMPARE(starts.size(), 1);
            // Drops the connection without a "done" message, so the recording stays unfinished and
            // can be continued.
            first.abort();
        }
        QWebSocket second;
        openSession(second);
        second.sendBinaryMessage(QByteArray(96000, '\0'));
        // 3200 bytes are a tenth of a second.
        second.sendBinaryMessage(QByteArray(3200, '\0')); // a short remainder: no sentence
        QTRY_COMPARE(starts.size(), 2);
        // The second sentence starts at 3.0, not 0.0: time runs on from the audio of the first
        // connection.
        QCOMPARE(starts, (QList<double> {0.0, 3.0}));
        second.sendTextMessage(QStringLiteral(R"({"type":"done","mime_type":"pcm_s16le"})"));
        QTRY_VERIFY(texts.contains(QStringLiteral("done")));
        // Checked again after "done", so a late third sentence for the short remainder would be
        // noticed.
        QCOMPARE(starts.size(), 2);
        const auto status = run(client.getProcessingStatus(id));
        QVERIFY(status.value);
        // 96000 + 96000 + 3200 = 195200 bytes, and divided by 32000 that is 6.1 seconds. The
        // remainder counts towards the length although it gave no sentence.
        QCOMPARE(status.value->durationSeconds.value_or(0), 6.1);

        // Then it is processed like an upload, into the transcript that was streamed.
        QCOMPARE(status.value->status, QStringLiteral("queued"));
        // Asks again with a new request until the status changes, for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(run(client.getProcessingStatus(id)).value->status == u"ready", 20000);
        const auto transcript = run(client.getTranscript(id));
        QVERIFY(transcript.value);
        QStringList lines;
        for (const Segment &segment : transcript.value->segments)
            lines.append(segment.text);
        // Exactly two lines, one for each streamed start time.
        QCOMPARE(lines,
            (QStringList {QStringLiteral("Okay, let's get started with the weekly sync."),
                QStringLiteral("First item: the launch checklist is almost done.")}));
    }
};

// Runs the tests with a QCoreApplication: an event loop for the network, but no display needed.
QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
