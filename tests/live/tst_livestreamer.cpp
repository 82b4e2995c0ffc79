#include "live/LiveBackupRecovery.h"
#include "LiveTestSupport.h"
#include "StallWatch.h"
#include "TestTime.h"

#include "quilletkit/ChunkOutbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace quillet;
using namespace quillet::test;
using Phase = LiveAudioStreamer::Phase;

namespace {
const QString kDead = QStringLiteral(
    "Recording stopped — no audio was being captured. Check that your microphone isn’t in use by another app or a "
    "disconnected device, then start again.");

bool waitFor(const std::function<bool()> &condition, int timeout = 5000)
{
    return FakeLiveSocket::waitUntil(condition, within(timeout));
}

QList<Request> requestsTo(const FakeService &fake, const QByteArray &method, const QByteArray &suffix)
{
    QList<Request> list;
    for (const Request &r : fake.requests()) {
        if (r.method == method && r.rawPath.endsWith(suffix))
            list.append(r);
    }
    return list;
}
} // namespace

class TestLiveStreamer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordsStreamsPausesAndStops()
    {
        LiveFixture f;
        f.live->autoDone = true;
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("uploaded", {{"duration_seconds", 60.0}})));
        QVERIFY(f.startRecording(QStringLiteral("en")));

        const auto creates = requestsTo(f.fake, "POST", "/recordings");
        QCOMPARE(creates.size(), 1);
        const QJsonObject body = creates.first().json().toObject();
        QCOMPARE(body.value("source_type").toString(), QStringLiteral("live"));
        QCOMPARE(body.value("use_case_type").toString(), QStringLiteral("meeting"));
        QCOMPARE(body.value("language").toString(), QStringLiteral("en"));
        QVERIFY(!body.contains("continues_recording_id"));

        const auto &session = *f.live->sessions().first();
        QCOMPARE(session.path, QStringLiteral("/api/ws/live/r1"));
        QCOMPARE(session.token, QStringLiteral("ws-tok"));
        QVERIFY(waitFor([&] { return !session.texts.isEmpty(); }));
        QCOMPARE(session.texts.first(), live::startMessage());
        QCOMPARE(f.streamer->recordingId(), QStringLiteral("r1"));

        // 4 s of audio: one chunk of at least 3 s leaves at once.
        f.feed(4.0);
        QVERIFY(waitFor([&] { return session.chunks.size() == 1; }));
        QVERIFY(session.chunks.first().size() >= 96000);
        QVERIFY(session.chunks.first().size() < 96000 + 4000);

        // Pausing flushes what was captured before it; paused audio goes nowhere.
        f.streamer->pause();
        QVERIFY(f.streamer->isPaused());
        QVERIFY(waitFor([&] { return session.chunks.size() == 2; }));
        const qint64 beforePause = session.audio().size();
        f.feed(5.0);
        f.streamer->tickElapsed();
        QVERIFY(std::fabs(f.streamer->elapsed() - 4.0) < 0.05);
        f.streamer->resume();
        f.feed(2.0);
        QVERIFY(std::fabs(f.streamer->elapsed() - 6.0) < 0.05);

        QSignalSpy finished(f.streamer.get(), &LiveAudioStreamer::finishedChanged);
        QCoro::waitFor(f.streamer->stop());
        QCOMPARE(f.streamer->phase(), Phase::Processing);
        QVERIFY(finished.wait());
        QVERIFY(f.streamer->finished());
        // Everything captured arrived, then "done".
        QVERIFY(waitFor([&] { return session.receivedDone(); }));
        QCOMPARE(session.audio().size(), beforePause + 20 * 3200);
        QCOMPARE(session.texts.last(), live::doneMessage());
        // The service holds more than the backup: the backup goes.
        QVERIFY(waitFor([&] { return LocalRecordingBackup::listAll().isEmpty(); }));

        // Stop, pause and resume outside recording change nothing.
        QCoro::waitFor(f.streamer->stop());
        f.streamer->pause();
        QCOMPARE(f.streamer->phase(), Phase::Processing);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("microphone denied")
            << "denied" << QStringLiteral("Microphone access denied. Enable it in Settings → Privacy → Microphone.");
        QTest::newRow("service refuses") << "create422" << QStringLiteral("Monthly limit reached");
        QTest::newRow("no token") << "token" << QStringLiteral("Authentication error — please refresh.");
        QTest::newRow("no microphone") << "nomic" << QStringLiteral("No microphone input is available.");
        QTest::newRow("engine refuses") << "refuse" << QStringLiteral("Couldn't start the audio engine: refused");
    }
    void startFailures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        LiveFixture f;
        f.microphoneAllowed = setup != u"denied";
        f.noMicrophone = setup == u"nomic";
        f.refuseMicrophone = setup == u"refuse";
        if (setup == u"create422")
            f.fake.answerOnce("POST", QStringLiteral("/recordings"),
                Reply::error(422, QJsonObject {{"code", "LIMIT"}, {"message", "Monthly limit reached"}}));
        if (setup == u"token")
            f.fake.answer("GET", QStringLiteral("/auth/ws-token"), Reply::error(500, "boom"));
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("T"), std::nullopt, {}));
        QCOMPARE(f.streamer->phase(), Phase::Failed);
        QCOMPARE(f.streamer->failureMessage(), message);
        if (setup == u"denied")
            QCOMPARE(f.fake.requestCount(), 0);
        // Start does nothing until reset; reset returns to idle and drops the unfinished backup.
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("T"), std::nullopt, {}));
        QCOMPARE(f.streamer->phase(), Phase::Failed);
        f.streamer->reset();
        QCOMPARE(f.streamer->phase(), Phase::Idle);
        QVERIFY(waitFor([] { return LocalRecordingBackup::listAll().isEmpty(); }));
    }

    void resetWhileStartingEndsTheStartQuietly()
    {
        LiveFixture f;
        f.fake.answer("GET", QStringLiteral("/auth/ws-token"),
            Reply::json(200, QJsonObject {{"token", "ws-tok"}}).after(std::chrono::milliseconds(150)));
        bool done = false;
        QCoro::connect(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("T"), std::nullopt, {}),
            f.streamer.get(), [&] { done = true; });
        QCOMPARE(f.streamer->phase(), Phase::Requesting);
        QVERIFY(f.fake.waitForRequests(2)); // created, token asked
        f.streamer->reset();
        QVERIFY(waitFor([&] { return done; }));
        QCOMPARE(f.streamer->phase(), Phase::Idle);
        QTest::qWait(50);
        QVERIFY(f.live->sessions().isEmpty());
        QVERIFY(waitFor([&] { return !f.mic || !f.mic->isRunning(); }));
    }

    // Another application's audio that fails to start after a reset or a
    // sign-out (which destroys the streamer) ends the start there: no
    // recording is made on the service and nothing of the streamer is touched.
    void aSystemAudioFailureAfterTheStartWasLeftEndsIt_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("reset") << false;
        QTest::newRow("streamer destroyed") << true;
    }
    void aSystemAudioFailureAfterTheStartWasLeftEndsIt()
    {
        QFETCH(bool, destroyed);
        LiveFixture f;
        f.systemAudioFails = platform::SystemAudioSource::StartError::Failed;
        f.serverDelay = std::chrono::milliseconds(100);
        QCoro::Task<void> starting = f.streamer->start(
            quilletkit::UseCaseType::meeting, QStringLiteral("T"), std::nullopt, LiveFixture::meetingApp());
        QCOMPARE(f.streamer->phase(), Phase::Requesting);
        if (destroyed)
            f.streamer.reset();
        else
            f.streamer->reset();
        QCoro::waitFor(std::move(starting));
        QTest::qWait(50);
        QCOMPARE(requestsTo(f.fake, "POST", "/recordings").size(), 0);
        if (!destroyed) {
            QCOMPARE(f.streamer->phase(), Phase::Idle);
            QVERIFY(!f.streamer->systemAudioNotice());
        }
    }

    // A "done" that comes while still recording ends the capture there: the
    // backup is finalized and judged as after a stop, and one judged needed
    // outlasts the reset that leaves the outcome.
    // What the service says while the microphone is still being opened waits
    // for the recording to run: a "done" ends it as the service's word
    // (never Processing, then Recording again), an "error" fails it. A "done"
    // naming no recording keeps the one streamed to.
    void serverMessagesWhileConnecting_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("failure");
        QTest::newRow("done") << R"({"type":"done","recording_id":"r1"})" << true << "";
        QTest::newRow("done naming no recording") << R"({"type":"done","recording_id":""})" << true << "";
        QTest::newRow("error") << R"({"type":"error","message":"Stream refused"})" << false << "Stream refused";
        QTest::newRow("error that shows nothing")
            << R"({"type":"error","message":"​⁠﻿­‎ "})" << false << "An error occurred.";
    }
    void serverMessagesWhileConnecting()
    {
        QFETCH(QString, message);
        QFETCH(bool, done);
        QFETCH(QString, failure);
        // Outlives the fixture, whose reset at the end still changes the phase.
        QList<Phase> phases;
        LiveFixture f;
        f.holdMicrophoneStarts = true;
        bool started = false;
        QCoro::connect(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}),
            f.streamer.get(), [&] { started = true; });
        QVERIFY(f.live->waitForSessions(1));
        QVERIFY(waitFor([&] { return !f.live->sessions().first()->texts.isEmpty(); }));
        connect(f.streamer.get(), &LiveAudioStreamer::phaseChanged, f.streamer.get(),
            [&] { phases.append(f.streamer->phase()); });
        f.live->sendText(0, message);
        f.mic->releaseStarts();
        QVERIFY(waitFor([&] { return started; }));
        QVERIFY(waitFor([&] { return f.streamer->phase() != Phase::Recording; }));
        QVERIFY(waitFor([&] { return !f.mic->isRunning(); }));
        QCOMPARE(phases.first(), Phase::Recording);
        QVERIFY(!phases.mid(1).contains(Phase::Recording));
        if (done) {
            QVERIFY(waitFor([&] { return f.streamer->finished(); }));
            QCOMPARE(f.streamer->phase(), Phase::Processing);
            QCOMPARE(f.streamer->recordingId(), QStringLiteral("r1"));
        } else {
            QCOMPARE(f.streamer->phase(), Phase::Failed);
            QCOMPARE(f.streamer->failureMessage(), failure);
        }
    }

    void serverMessagesWhileRecording_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("retained");
        QTest::newRow("the service lacks the audio") << 8.0 << true;
        QTest::newRow("the service holds it all") << 2.0 << false;
    }
    void serverMessagesWhileRecording()
    {
        QFETCH(double, seconds);
        QFETCH(bool, retained);
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(seconds);
        f.live->sendBinary(0, "ignored");
        f.live->sendText(0, R"({"type":"segments","segments":[{"start":0,"end":2,"text":"hello"}]})");
        QVERIFY(waitFor([&] { return f.streamer->segmentCount() == 1; }));
        // A "done" naming an id no socket address can carry is refused.
        f.live->sendText(0, R"({"type":"done","recording_id":"r\ud800"})");
        QTest::qWait(200);
        QVERIFY(!f.streamer->finished());
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        QVERIFY(f.mic->isRunning());
        const std::shared_ptr<LocalRecordingBackup> backup = f.streamer->backup();
        QVERIFY(backup);
        backup->waitForWrites();

        // An unknown id type is ignored; the service's word ends the capture.
        f.live->sendText(0, R"({"type":"done","recording_id":7})");
        QVERIFY(waitFor([&] { return f.streamer->finished(); }));
        QCOMPARE(f.streamer->recordingId(), QStringLiteral("r1"));
        QCOMPARE(f.streamer->phase(), Phase::Processing);
        QVERIFY(waitFor([&] { return !f.mic->isRunning(); }));
        QCOMPARE(f.events().contains(QStringLiteral("doneWithBackupGap")), retained);
        // Nothing more is captured, sent or written.
        const qsizetype sent = f.live->sessions().first()->audio().size();
        f.feed(1.0);
        QTest::qWait(50);
        QCOMPARE(f.live->sessions().first()->audio().size(), sent);
        QVERIFY(!f.live->sessions().first()->receivedDone());

        // The outcome resets the streamer: a backup judged needed stays, finalized.
        f.streamer->reset();
        backup->waitForWrites();
        QTest::qWait(20);
        const auto listed = LocalRecordingBackup::listAll();
        QCOMPARE(listed.size(), retained ? 1 : 0);
        if (retained) {
            QVERIFY(listed.first().finalized);
            QVERIFY(std::fabs(listed.first().durationSeconds - seconds) < 0.05);
            QCOMPARE(LocalRecordingBackup::effectiveDuration(listed.first()), listed.first().durationSeconds);
            QVERIFY(std::fabs(QFileInfo(backup->pcmPath()).size() / 32000.0 - seconds) < 0.05);
        }
    }

    // A service that says it failed, or sends a message past the socket's
    // limit, ends the recording by the same rule.
    // Messages wait while a "done" is judged (its status request held here):
    // many small ones all wait, but what waits is bounded by its bytes, and
    // a message past the bound is dropped.
    void messagesWaitWithinAByteBound()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(1.0);
        auto *holder = new QObject;
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("uploaded", {{"duration_seconds", 60.0}})).heldUntil(holder));
        f.live->autoDone = true;
        QCoro::waitFor(f.streamer->stop());
        QVERIFY(waitFor([&] { return requestsTo(f.fake, "GET", "/status").size() == 1; }));
        const auto segments = [](double start, const QString &text) {
            const QJsonObject segment {{"start", start}, {"end", start + 2}, {"text", text}};
            return QString::fromUtf8(
                QJsonDocument(QJsonObject {{"type", "segments"}, {"segments", QJsonArray {segment}}})
                    .toJson(QJsonDocument::Compact));
        };
        for (int i = 0; i < 1000; ++i)
            f.live->sendText(0, segments(i * 3, QStringLiteral("word")));
        QVERIFY(f.live->waitForClientToRead(0));
        const QString large(int(LiveAudioStreamer::maxWaitingBytes / 3 + 1024), u'a');
        for (const double start : {5000.0, 5010.0, 5020.0})
            f.live->sendText(0, segments(start, large));
        QVERIFY(f.live->waitForClientToRead(0, within(20000)));
        QCOMPARE(f.streamer->segmentCount(), 0);
        delete holder;
        QVERIFY(waitFor([&] { return f.streamer->finished(); }));
        QVERIFY(waitFor([&] { return f.streamer->segmentCount() == 1002; }));
        QCOMPARE(f.streamer->segments().last().start, 5010.0f);
    }

    void serviceErrorFollowsTheKeepRule_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("withSegment");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown"); // the failure's sentence when nothing is kept
        const QString error = QStringLiteral(R"({"type":"error"})");
        const QString oversized = QStringLiteral(R"({"type":"segments","segments":[],"pad":"%1"})")
                                      .arg(QString(LiveAudioStreamer::maxIncomingMessageBytes + 1, u'x'));
        const QString fallback = QStringLiteral("An error occurred.");
        QTest::newRow("short") << 2.0 << false << false << error << fallback;
        QTest::newRow("short, with a message")
            << 2.0 << false << false << QStringLiteral(R"({"type":"error","message":"Quota reached."})")
            << QStringLiteral("Quota reached.");
        // A blank message explains nothing.
        QTest::newRow("short, empty message")
            << 2.0 << false << false << QStringLiteral(R"({"type":"error","message":""})") << fallback;
        QTest::newRow("short, blank message")
            << 2.0 << false << false << QStringLiteral(R"({"type":"error","message":" \n\t "})") << fallback;
        QTest::newRow("long") << 10.0 << false << true << error << fallback;
        QTest::newRow("short with a segment") << 2.0 << true << true << error << fallback;
        QTest::newRow("oversized, short") << 2.0 << false << false << oversized << fallback;
        QTest::newRow("oversized, long") << 10.0 << false << true << oversized << fallback;
    }
    void serviceErrorFollowsTheKeepRule()
    {
        QFETCH(double, seconds);
        QFETCH(bool, withSegment);
        QFETCH(bool, kept);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(seconds);
        if (withSegment) {
            f.live->sendText(0, R"({"type":"segments","segments":[{"start":0,"end":1,"text":"hi"}]})");
            QVERIFY(waitFor([&] { return f.streamer->segmentCount() == 1; }));
        }
        f.live->sendText(0, message);
        QVERIFY(waitFor([&] { return f.streamer->phase() != Phase::Recording; }));
        if (kept) {
            QCOMPARE(f.streamer->phase(), Phase::Processing);
            QVERIFY(f.streamer->finished());
            f.streamer->backup()->waitForWrites();
            const auto listed = LocalRecordingBackup::listAll();
            QCOMPARE(listed.size(), 1);
            QVERIFY(listed.first().finalized);
            QVERIFY(std::fabs(listed.first().durationSeconds - seconds) < 0.05);
        } else {
            QCOMPARE(f.streamer->phase(), Phase::Failed);
            QCOMPARE(f.streamer->failureMessage(), shown);
            QVERIFY(waitFor([] { return LocalRecordingBackup::listAll().isEmpty(); }));
        }
        // The engine is stopped on a worker, after the phase changes.
        QVERIFY(waitFor([&] { return !f.mic->isRunning(); }));
    }

    void doneDecidesWhetherTheBackupStays_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<double>("serverDuration");
        QTest::addColumn<bool>("retained");
        QTest::newRow("service has it all") << 6.0 << 200 << 4.0 << false;
        QTest::newRow("service short by more than 5 s") << 12.0 << 200 << 6.5 << true;
        QTest::newRow("status fails, 4 s") << 4.0 << 500 << 0.0 << false;
        QTest::newRow("status fails, 6 s") << 6.0 << 500 << 0.0 << true;
    }
    void doneDecidesWhetherTheBackupStays()
    {
        QFETCH(double, seconds);
        QFETCH(int, statusCode);
        QFETCH(double, serverDuration);
        QFETCH(bool, retained);
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(seconds);
        f.streamer->backup()->waitForWrites();
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            statusCode == 200 ? Reply::json(200, statusJson("transcribing", {{"duration_seconds", serverDuration}}))
                              : Reply::error(statusCode, "down"));
        QCoro::waitFor(f.streamer->stop());
        f.live->sendText(0, R"({"type":"done","recording_id":"r1"})");
        QVERIFY(waitFor([&] { return f.streamer->finished(); }));
        QCOMPARE(f.streamer->phase(), Phase::Processing);
        QVERIFY(!requestsTo(f.fake, "GET", "/recordings/r1/status").isEmpty());
        QCOMPARE(f.events().contains(QStringLiteral("doneWithBackupGap")), retained);
        if (retained) {
            const auto gap = f.diagnostics.last().second;
            QCOMPARE(gap.value("serverDuration"), statusCode == 200 ? QStringLiteral("6.5") : QStringLiteral("0.0"));
            QCOMPARE(gap.value("event"), QStringLiteral("doneWithBackupGap"));
        }
        // The "done" confirmed what the service holds: a backup kept for a gap
        // loses the mark it was made with, and the screen may say all is saved.
        QVERIFY(!f.streamer->unconfirmed());
        QVERIFY(waitFor([&] {
            const auto listed = LocalRecordingBackup::listAll();
            return listed.size() == (retained ? 1 : 0) && (!retained || !listed.first().unconfirmed);
        }));
        // Reset after stop keeps a finalized backup.
        f.streamer->reset();
        QTest::qWait(20);
        QCOMPARE(LocalRecordingBackup::listAll().size(), retained ? 1 : 0);
    }

    // On a slow disk the backup's writer holds seconds of audio when the
    // recording stops: the backup is judged by what it holds once that is
    // on disk, not by the part written so far, and the interface thread
    // keeps turning while it waits.
    void aBackupIsJudgedOnceItsAudioIsOnDisk()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(3000));
        const auto diskBack = qScopeGuard([] { LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(0)); });
        f.feed(7.0);
        // The service holds a second of it.
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("transcribing", {{"duration_seconds", 1.0}})));
        const QUuid id = f.streamer->backup()->manifestSnapshot().id;
        QCoro::waitFor(f.streamer->stop());
        f.live->sendText(0, R"({"type":"done","recording_id":"r1"})");
        const double stall
            = test::longestStallWhile([&] { QVERIFY(waitFor([&] { return f.streamer->finished(); }, 20000)); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(f.events().contains(QStringLiteral("doneWithBackupGap")));
        const auto gap = f.diagnostics.last().second;
        QCOMPARE(gap.value("localEstimate"), QStringLiteral("7.0"));
        f.streamer->reset();
        QVERIFY(waitFor([&] { return !LocalRecordingBackup::isInUse(id); }, 20000));
        const auto listed = LocalRecordingBackup::listAll();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().finalized);
        QCOMPARE(QFileInfo(LocalRecordingBackup::pcmPath(id)).size(), qint64(70 * 3200));
    }

    // A stopped recording whose "done" never comes still ends as saved, its
    // backup judged by the same rule as after a "done"; one kept stays marked
    // as never confirmed, for the recovery, and the screen does not call it
    // done, backup or not.
    void savedWithoutDone_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("retained");
        QTest::newRow("service closes the socket after the stop") << "closed" << 8.0 << true;
        QTest::newRow("service closes the socket, all audio there") << "closed" << 2.0 << false;
        QTest::newRow("stop during a reconnection") << "reconnecting" << 8.0 << true;
        QTest::newRow("no answer within the time-out") << "silent" << 8.0 << true;
    }
    void savedWithoutDone()
    {
        QFETCH(QString, cause);
        QFETCH(double, seconds);
        QFETCH(bool, retained);
        LiveFixture f;
        // Only the silent service waits for the time-out; the others must not need it.
        f.streamer->setSavingTimeout(cause == u"silent" ? std::chrono::milliseconds(50) : std::chrono::hours(1));
        QVERIFY(f.startRecording());
        f.feed(seconds);
        f.streamer->backup()->waitForWrites();
        if (cause == u"reconnecting") {
            f.holdWaits = true;
            f.live->drop(0);
            QVERIFY(waitFor([&] { return f.streamer->isReconnecting(); }));
        }
        QCoro::waitFor(f.streamer->stop());
        QCOMPARE(f.streamer->phase(), Phase::Processing);
        if (cause == u"closed") {
            QVERIFY(waitFor([&] { return f.live->sessions().first()->receivedDone(); }));
            f.live->drop(0);
        }
        QVERIFY(waitFor([&] { return f.streamer->finished(); }));
        QCOMPARE(f.streamer->phase(), Phase::Processing);
        QCOMPARE(f.events().contains(QStringLiteral("doneWithBackupGap")), retained);
        // Unconfirmed whether or not a backup was worth keeping.
        QVERIFY(f.streamer->unconfirmed());
        QCOMPARE(f.streamer->keptBackup(), retained);
        QVERIFY(waitFor([&] {
            const auto listed = LocalRecordingBackup::listAll();
            return listed.size() == (retained ? 1 : 0)
                && (!retained || (listed.first().finalized && listed.first().unconfirmed));
        }));
        // A "done" after all changes nothing.
        if (cause == u"silent") {
            f.live->sendText(0, R"({"type":"done","recording_id":"r1"})");
            QTest::qWait(50);
            QCOMPARE(requestsTo(f.fake, "GET", "/recordings/r1/status").size(), 1);
        }
        f.releaseWaits();
    }

    void watchdogRecoversThenGivesUp()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        QCOMPARE(f.mic->starts, 1);
        // Silence from the start: a stall every 3 s, a rebuild each time.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            f.now += 2.9;
            QVERIFY(f.watchdogTick());
            QCOMPARE(f.mic->starts, attempt);
            f.now += 0.2;
            QVERIFY(f.watchdogTick());
            QCOMPARE(f.mic->starts, attempt + 1);
        }
        QCOMPARE(f.events().count(QStringLiteral("captureStalled")), 3);
        QCOMPARE(f.diagnostics.at(0).second.value("attempt"), QStringLiteral("1"));
        QCOMPARE(f.diagnostics.at(0).second.value("stalledFor"), QStringLiteral("3.1"));
        QCOMPARE(f.diagnostics.at(1).first, QStringLiteral("captureRecovered"));

        // Audio comes back: the count starts again.
        f.feed(0.5);
        QVERIFY(f.watchdogTick());
        f.now += 3.1;
        QVERIFY(f.watchdogTick());
        QCOMPARE(f.diagnostics.at(f.diagnostics.size() - 2).second.value("attempt"), QStringLiteral("1"));

        // A pause of any length never stalls.
        f.streamer->pause();
        f.now += 60;
        QVERIFY(f.watchdogTick());
        QCOMPARE(f.events().count(QStringLiteral("captureStalled")), 4);
        f.streamer->resume();
        for (int i = 0; i < 3; ++i) {
            f.now += 3.1;
            QVERIFY(f.watchdogTick());
        }
        f.now += 3.1;
        QVERIFY(f.watchdogTick());
        QCOMPARE(f.events().last(), QStringLiteral("captureDead"));
        // 16,000 bytes captured: too little to keep.
        QCOMPARE(f.streamer->phase(), Phase::Failed);
        QCOMPARE(f.streamer->failureMessage(), kDead);
        QVERIFY(waitFor([] { return LocalRecordingBackup::listAll().isEmpty(); }));
        const auto posted = requestsTo(f.fake, "POST", "/client-diag");
        QVERIFY(waitFor([&] { return requestsTo(f.fake, "POST", "/client-diag").size() == f.diagnostics.size(); }));
        const QJsonObject first = requestsTo(f.fake, "POST", "/client-diag").first().json().toObject();
        QCOMPARE(first.value("event").toString(), QStringLiteral("captureStalled"));
        QCOMPARE(first.value("engineRunning").toString(), QStringLiteral("true"));
    }

    // A recovery that takes the sound server five seconds is one attempt,
    // whatever the checks meanwhile: a short recording is not declared dead
    // (and its backup lost) while its microphone is still being reopened.
    void aRecoveryInFlightIsOneAttempt()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(2.0);
        QVERIFY(f.watchdogTick());
        platform::FakeMicrophoneInput *mic = f.mic;
        mic->holdStarts();
        auto release = qScopeGuard([mic] { mic->releaseStarts(); });
        f.now += 3.1;
        f.streamer->watchdogTick();
        QVERIFY(f.streamer->isRecoveringCapture());
        for (int second = 1; second <= 5; ++second) {
            f.now += 1.0;
            f.streamer->watchdogTick();
            QTest::qWait(1);
        }
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        QCOMPARE(f.events(), QStringList {QStringLiteral("captureStalled")});
        mic->releaseStarts();
        QVERIFY(waitFor([&] { return !f.streamer->isRecoveringCapture(); }));
        QCOMPARE(f.events().last(), QStringLiteral("captureRecovered"));
        // The audio flows again into the same recording and its backup.
        f.feed(1.0);
        QVERIFY(f.watchdogTick());
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        QVERIFY(f.streamer->backup());
        f.now += 3.1;
        QVERIFY(f.watchdogTick());
        QCOMPARE(f.diagnostics.at(f.diagnostics.size() - 2).second.value("attempt"), QStringLiteral("1"));
    }

    void deadCaptureAfterRealAudioIsKept()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(10.0);
        QVERIFY(f.watchdogTick());
        for (int i = 0; i < 4; ++i) {
            f.now += 3.1;
            QVERIFY(f.watchdogTick());
        }
        QVERIFY(waitFor([&] { return f.streamer->phase() == Phase::Processing; }));
        QCOMPARE(f.streamer->failureMessage(), QString());
        QVERIFY(waitFor([&] { return f.live->sessions().first()->receivedDone(); }));
    }

    void deviceChangeRebuildsTheCapture()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.mic->changeDefault();
        QVERIFY(waitFor([&] { return f.mic->starts == 2; }));
        // The input restarts on a worker; the recovery is told once it is back.
        QTRY_COMPARE(
            f.events(), (QStringList {QStringLiteral("defaultInputChanged"), QStringLiteral("captureRecovered")}));
        // A stream the server ended is rebuilt too.
        f.mic->endStream();
        QVERIFY(waitFor([&] { return f.mic->starts == 3; }));
        QTRY_VERIFY(f.events().size() > 2);
        QCOMPARE(f.events().at(2), QStringLiteral("engineConfigChange"));
        // After reset nothing of the ended recording acts again.
        f.streamer->reset();
        f.mic->changeDefault();
        QTest::qWait(20);
        QCOMPARE(f.mic->starts, 3);
    }

    // A server that takes the connection and sits on the handshake: the audio
    // of that wait is held within the outbox's cap (oldest dropped), not
    // piled up behind the socket.
    void audioHeldBeforeTheHandshakeKeepsToTheCap()
    {
        LiveFixture f;
        f.live->holdHandshakes = true;
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        f.feed(140.0); // 4.48 MB of audio against a cap of 3.93 MB
        f.live->releaseHandshakes();
        QVERIFY(f.live->waitForSessions(1));
        const auto &session = *f.live->sessions().first();
        // Stopped once the socket is open on this side too (its start message went out).
        QVERIFY(waitFor([&] { return !session.texts.isEmpty(); }));
        QCoro::waitFor(f.streamer->stop());
        QVERIFY(waitFor([&] { return session.receivedDone(); }, 20000));
        QCOMPARE(session.texts.value(0), live::startMessage());
        // The newest audio up to the cap, plus what was still in the pipe at the stop.
        const qint64 cap = quilletkit::ChunkOutbox::defaultMaxPendingBytes;
        const qint64 sent = session.audio().size();
        QVERIFY2(sent <= cap + 100000, qPrintable(QString::number(sent)));
        QVERIFY2(sent >= cap - 100000, qPrintable(QString::number(sent)));
    }

    // QWebSocket puts no time limit on its opening handshake; ours does, and
    // the reconnection takes over from a handshake that never completes.
    void aHandshakeThatNeverCompletesTimesOut()
    {
        LiveFixture f(0.3);
        f.live->holdHandshakes = true;
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        QVERIFY(waitFor([&] { return f.events().contains(QStringLiteral("wsReceiveFailure")); }, 10000));
        f.live->releaseHandshakes();
        QVERIFY(waitFor([&] { return f.events().contains(QStringLiteral("reconnectSucceeded")); }, 10000));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
    }

    // A socket that fails at any point of a live recording, refused by a
    // proxy (404 to the upgrade) before or while the microphone opens or
    // once it runs, or whose peer goes quiet without closing, is followed by
    // the reconnection: the audio reaches the service on a new socket and
    // the stop is saved there. When the service stays out of reach as well,
    // the audio none of which left is kept here and said so, not told as saved.
    // A recording whose socket never opened is tried again as itself: no
    // continuation is made of it, which would be one more empty recording.
    void aFailedSocketIsFollowedUpInEveryPhase_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("forGood");
        QTest::addColumn<bool>("upgradesRefused");
        QTest::newRow("refused before the engine starts") << QStringLiteral("before") << false << false;
        QTest::newRow("refused during the start") << QStringLiteral("during") << false << false;
        QTest::newRow("refused while recording") << QStringLiteral("recording") << false << false;
        QTest::newRow("a peer that stops reading") << QStringLiteral("stalled") << false << false;
        QTest::newRow("refused, and the service down for good") << QStringLiteral("before") << true << false;
        QTest::newRow("every upgrade refused") << QStringLiteral("before") << true << true;
    }
    void aFailedSocketIsFollowedUpInEveryPhase()
    {
        QFETCH(QString, when);
        QFETCH(bool, forGood);
        QFETCH(bool, upgradesRefused);
        LiveFixture f;
        f.live->refuseStatus = 404;
        f.live->refuse = upgradesRefused;
        f.live->refuseNext = when == u"before" || when == u"during" ? 1 : 0;
        f.live->holdHandshakes = when == u"recording";
        f.holdMicrophoneStarts = when == u"before";
        // With the service down for good the reconnection would give up at
        // once: it waits until the recording has run and held its audio.
        f.holdWaits = forGood;
        if (when == u"during")
            f.serverDelay = std::chrono::milliseconds(200);
        bool started = false;
        QCoro::connect(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}),
            f.streamer.get(), [&] { started = true; });
        if (when == u"before") {
            QVERIFY(waitFor([&] { return f.streamer->phase() == Phase::Connecting && f.live->refused == 1; }));
            const QPointer<QWebSocket> first = f.streamer->findChild<QWebSocket *>();
            QVERIFY(waitFor([&] { return first && first->state() == QAbstractSocket::UnconnectedState; }));
            QCOMPARE(f.mic->starts, 0);
            if (forGood && !upgradesRefused) {
                f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::error(503, "down"));
                f.fake.answer("POST", QStringLiteral("/recordings"), Reply::error(503, "down"));
            }
            f.mic->releaseStarts();
        }
        QVERIFY(waitFor([&] { return started; }));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        f.feed(forGood ? 6.0 : 2.0);
        if (when == u"recording") {
            // The upgrade is refused once the fake holds it: on a busy
            // machine it may reach the fake after the audio started.
            QVERIFY(waitFor([&] { return f.live->heldHandshakes() > 0; }));
            f.live->refuseHeldHandshakes();
        } else if (when == u"stalled") {
            QVERIFY(f.live->waitForSessions(1));
            QVERIFY(waitFor([&] { return !f.live->sessions().first()->texts.isEmpty(); }));
            // A peer that answers keeps its socket, however quiet otherwise.
            QWebSocket *socket = f.streamer->findChild<QWebSocket *>();
            QSignalSpy pongs(socket, &QWebSocket::pong);
            for (const double quiet : {5.0, 10.0, 14.0}) {
                f.now += quiet;
                f.streamer->keepAliveTick();
                QVERIFY(pongs.wait(within(5000)));
            }
            QVERIFY(!f.events().contains(QStringLiteral("wsReceiveFailure")));
            f.live->stall(0);
            f.now += LiveAudioStreamer::keepAlivePingAfter;
            f.streamer->keepAliveTick();
            f.now += LiveAudioStreamer::keepAliveGiveUpAfter - LiveAudioStreamer::keepAlivePingAfter;
            f.streamer->keepAliveTick();
        }
        QVERIFY(waitFor([&] { return f.events().contains(QStringLiteral("wsReceiveFailure")); }));
        if (forGood) {
            QSignalSpy saved(f.streamer.get(), &LiveAudioStreamer::savedLocally);
            QCOMPARE(f.streamer->phase(), Phase::Recording);
            f.releaseWaits();
            QVERIFY(waitFor([&] { return f.streamer->phase() != Phase::Recording; }));
            QCOMPARE(f.events().last(), QStringLiteral("reconnectGaveUp"));
            QCOMPARE(f.streamer->phase(), Phase::Failed);
            QCOMPARE(f.streamer->failureMessage(),
                QStringLiteral("We kept a local backup of audio that didn’t finish saving."));
            QVERIFY(!f.streamer->finished());
            QVERIFY(waitFor([&] { return saved.size() == 1; }));
            const auto listed = LocalRecordingBackup::listAll();
            QCOMPARE(listed.size(), 1);
            QVERIFY(listed.first().finalized && listed.first().unsent);
            QCOMPARE(listed.first().recordingId, QStringLiteral("r1"));
            QCOMPARE(requestsTo(f.fake, "POST", "/recordings").size(), 1);
            QCOMPARE(f.streamer->continuationChain(), QStringList {QStringLiteral("r1")});
            if (upgradesRefused)
                QCOMPARE(f.live->refused, 1 + LiveAudioStreamer::maxReconnectAttempts);
            return;
        }
        QVERIFY(waitFor([&] { return f.events().contains(QStringLiteral("reconnectSucceeded")); }));
        // The refused socket never became a session; the stalled one did.
        const int sessions = when == u"stalled" ? 2 : 1;
        QVERIFY(f.live->waitForSessions(sessions));
        QCOMPARE(f.live->sessions().size(), sessions);
        const auto &session = *f.live->sessions().constLast();
        QCOMPARE(session.recordingId, QStringLiteral("r1"));
        QVERIFY(waitFor([&] { return !session.texts.isEmpty(); }));
        QCOMPARE(session.texts.first(), live::startMessage());
        f.live->autoDone = true;
        QCoro::waitFor(f.streamer->stop());
        QVERIFY(waitFor([&] { return f.streamer->finished(); }));
        QCOMPARE(f.streamer->phase(), Phase::Processing);
        // The audio that waited during the outage went out on the new socket, ahead of "done".
        QVERIFY(session.receivedDone());
        QVERIFY2(session.audio().size() >= 2 * 32000 - 3200, qPrintable(QString::number(session.audio().size())));
    }

    // A stop before any socket of the recording opened: none of its audio
    // reached the service, and no "done" can come. The backup is all there
    // is: kept whatever its length and offered for recovery into its recording.
    void stopBeforeTheSocketOpenedKeepsTheAudioLocally_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("reconnecting");
        QTest::newRow("short") << 2.0 << false;
        QTest::newRow("long") << 8.0 << false;
        QTest::newRow("first handshake timed out, reconnecting") << 2.0 << true;
    }
    void stopBeforeTheSocketOpenedKeepsTheAudioLocally()
    {
        QFETCH(double, seconds);
        QFETCH(bool, reconnecting);
        LiveFixture f(reconnecting ? 0.3 : 20);
        f.live->holdHandshakes = true;
        f.holdWaits = true;
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        f.feed(seconds);
        if (reconnecting)
            QVERIFY(waitFor([&] { return f.streamer->isReconnecting(); }, 10000));
        QSignalSpy saved(f.streamer.get(), &LiveAudioStreamer::savedLocally);
        QCoro::waitFor(f.streamer->stop());
        QCOMPARE(f.streamer->phase(), Phase::Failed);
        QCOMPARE(
            f.streamer->failureMessage(), QStringLiteral("We kept a local backup of audio that didn’t finish saving."));
        QVERIFY(!f.streamer->finished());
        QVERIFY(!f.mic->isRunning());
        QCOMPARE(saved.size(), 1);
        // Let go at once, finalized and marked: it is the recovery's now.
        QVERIFY(!f.streamer->backup());
        const auto listed = LocalRecordingBackup::listAll();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().finalized);
        QVERIFY(listed.first().unsent);
        QCOMPARE(listed.first().recordingId, QStringLiteral("r1"));
        QVERIFY(std::fabs(LocalRecordingBackup::effectiveDuration(listed.first()) - seconds) < 0.05);
        QVERIFY(
            std::fabs(QFileInfo(LocalRecordingBackup::pcmPath(listed.first().id)).size() / 32000.0 - seconds) < 0.05);

        // The socket went with the stop: a handshake answered now carries nothing.
        f.live->releaseHandshakes();
        f.releaseWaits();
        QTest::qWait(200);
        for (const auto &session : f.live->sessions()) {
            QVERIFY(!session->receivedDone());
            QVERIFY(session->audio().isEmpty());
        }
        QVERIFY(!f.events().contains(QStringLiteral("reconnectSucceeded")));
        QCOMPARE(f.streamer->phase(), Phase::Failed);

        // The service shows a cut stream that holds nothing; the backup is offered all the same.
        LiveBackupRecovery recovery(f.api.get());
        QCoro::waitFor(recovery.scan());
        QCOMPARE(recovery.items().size(), 1);
        QCOMPARE(recovery.items().first().recordingId, QStringLiteral("r1"));
        // "Try Again" leaves it where it is.
        f.streamer->reset();
        QTest::qWait(20);
        QCOMPARE(LocalRecordingBackup::listAll().size(), 1);
    }

    // A stop before any audio came has nothing to keep.
    void stopBeforeAnyAudioKeepsNothing()
    {
        LiveFixture f;
        f.live->holdHandshakes = true;
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        QSignalSpy saved(f.streamer.get(), &LiveAudioStreamer::savedLocally);
        QCoro::waitFor(f.streamer->stop());
        QCOMPARE(f.streamer->phase(), Phase::Failed);
        QCOMPARE(f.streamer->failureMessage(), QStringLiteral("Nothing was recorded."));
        QCOMPARE(saved.size(), 0);
        QTest::qWait(20);
        QVERIFY(LocalRecordingBackup::listAll().isEmpty());
    }

    void reconnectsToTheSameRecordingAndReplays()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(3.5);
        QVERIFY(waitFor([&] { return f.live->sessions().first()->chunks.size() == 1; }));
        QSignalSpy reconnecting(f.streamer.get(), &LiveAudioStreamer::isReconnectingChanged);
        f.live->drop(0);
        QVERIFY(f.live->waitForSessions(2));
        f.feed(3.5); // after the switch: after the replayed audio
        const auto &second = *f.live->sessions().at(1);
        QCOMPARE(second.recordingId, QStringLiteral("r1"));
        QVERIFY(waitFor([&] { return second.chunks.size() >= 1; }));
        QCOMPARE(f.waits, (QList<double> {1.0}));
        QVERIFY(f.events().contains(QStringLiteral("wsReceiveFailure")));
        QCOMPARE(f.events().last(), QStringLiteral("reconnectSucceeded"));
        QCOMPARE(f.diagnostics.last().second.value("attempt"), QStringLiteral("1"));
        QVERIFY(!f.streamer->isReconnecting());
        QCOMPARE(reconnecting.count(), 2);
        QCOMPARE(f.streamer->continuationChain(), QStringList {QStringLiteral("r1")});
        QCOMPARE(second.texts.value(0), live::startMessage());
    }

    void continuesInANewRecordingWhenTheOldOneIsProcessing()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.live->sendText(0, R"({"type":"segments","segments":[{"start":0,"end":1,"text":"hi"}]})");
        QVERIFY(waitFor([&] { return f.streamer->segmentCount() == 1; }));
        f.feed(2.0);
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("transcribing")));
        for (int round = 1; round <= 2; ++round) {
            f.live->drop(round - 1);
            QVERIFY(f.live->waitForSessions(round + 1));
            QVERIFY(waitFor([&] { return !f.streamer->isReconnecting(); }));
        }
        QCOMPARE(f.streamer->continuationChain(),
            (QStringList {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}));
        QCOMPARE(f.streamer->recordingId(), QStringLiteral("r3"));
        QCOMPARE(f.streamer->segmentCount(), 0);
        const auto creates = requestsTo(f.fake, "POST", "/recordings");
        QCOMPARE(creates.at(1).json().toObject().value("continues_recording_id").toString(), QStringLiteral("r1"));
        QCOMPARE(creates.at(2).json().toObject().value("continues_recording_id").toString(), QStringLiteral("r2"));
        QCOMPARE(f.live->sessions().at(2)->recordingId, QStringLiteral("r3"));
        // The first recording's backup is finalized and left; the current one is open.
        f.streamer->backup()->waitForWrites();
        QTest::qWait(20);
        const auto listed = LocalRecordingBackup::listAll();
        int finalized = 0;
        for (const auto &m : listed)
            finalized += m.finalized ? 1 : 0;
        QCOMPARE(finalized, 1);
    }

    // Audio held past the outbox's cap while the connection was down is told
    // as lost to the recording it belonged to, also when the rest goes on in
    // a continuation.
    void aTruncatedReplayIsToldToTheRecordingReplayed()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("transcribing")));
        f.holdWaits = true;
        f.live->drop(0);
        QVERIFY(waitFor([&] { return f.streamer->isReconnecting(); }));
        f.feed(140.0); // 4.48 MB of audio against a cap of 3.93 MB
        f.releaseWaits();
        QVERIFY(f.live->waitForSessions(2));
        QVERIFY(waitFor([&] { return !f.streamer->isReconnecting(); }));
        QCOMPARE(f.streamer->recordingId(), QStringLiteral("r2"));
        const auto truncated = [&] {
            QList<Request> found;
            for (const Request &r : requestsTo(f.fake, "POST", "/client-diag")) {
                if (r.json().toObject().value("event").toString() == u"reconnectReplayTruncated")
                    found.append(r);
            }
            return found;
        };
        QVERIFY(waitFor([&] { return !truncated().isEmpty(); }));
        const Request told = truncated().constFirst();
        QCOMPARE(told.rawPath, QByteArray("/api/recordings/r1/client-diag"));
        QVERIFY(told.json().toObject().value("droppedBytes").toString().toLongLong() > 0);
    }

    // An attempt that made a continuation and then failed (no token) leaves
    // it to the next attempt, which goes on in it: one outage, one new recording.
    void anOutageMakesOneContinuationAndFillsIt()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("transcribing")));
        f.fake.answerOnce("GET", QStringLiteral("/auth/ws-token"), Reply::error(500, "busy"));
        f.live->drop(0);
        QVERIFY(f.live->waitForSessions(2));
        QVERIFY(waitFor([&] { return !f.streamer->isReconnecting(); }));
        QCOMPARE(requestsTo(f.fake, "POST", "/recordings").size(), 2);
        QCOMPARE(f.streamer->continuationChain(), (QStringList {QStringLiteral("r1"), QStringLiteral("r2")}));
        QCOMPARE(f.live->sessions().at(1)->recordingId, QStringLiteral("r2"));
        QCOMPARE(f.events().count(QStringLiteral("reconnectAttemptFailed")), 1);
        QCOMPARE(f.diagnostics.last().second.value("attempt"), QStringLiteral("2"));
        // Only the first attempt asked after the old recording.
        QCOMPARE(requestsTo(f.fake, "GET", "/status").size(), 1);
    }

    // A slow sound server is reached on workers, for the microphone and the
    // application's sound alike: the interface thread keeps turning.
    void startReachesTheServerOffTheInterfaceThread()
    {
        LiveFixture f;
        f.serverDelay = std::chrono::milliseconds(500);
        bool started = false;
        const double stall
            = test::longestStallWhile([&] { started = f.startRecording({}, LiveFixture::meetingApp()); });
        QVERIFY(started);
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(f.streamer->isSystemAudioActive());
        // A reset while the microphone is being reached ends that start quietly.
        LiveFixture g;
        g.serverDelay = std::chrono::milliseconds(300);
        auto start = g.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {});
        QVERIFY(QTest::qWaitFor([&] { return g.streamer->phase() == Phase::Connecting; }, 10000));
        g.streamer->reset();
        QCoro::waitFor(std::move(start));
        QCOMPARE(g.streamer->phase(), Phase::Idle);
        QVERIFY(waitFor([&] { return !g.mic->isRunning(); }));
    }

    // Letting the application's sound go waits on a slow sound server: the
    // stop hands it to a worker and the interface thread keeps turning.
    // A backup's files are made on a worker, at the start and at each
    // continuation: a disk that takes a second to make a file never holds
    // the interface thread, and the backup is made all the same.
    void backupsAreMadeOffTheInterfaceThread_data()
    {
        QTest::addColumn<bool>("continuation");
        QTest::newRow("at the start") << false;
        QTest::newRow("at a continuation") << true;
    }
    void backupsAreMadeOffTheInterfaceThread()
    {
        QFETCH(bool, continuation);
        LiveFixture f;
        const auto diskBack = qScopeGuard([] { LocalRecordingBackup::setLookupDelay(std::chrono::milliseconds(0)); });
        if (!continuation)
            LocalRecordingBackup::setLookupDelay(std::chrono::milliseconds(1000));
        bool started = false;
        double stall = test::longestStallWhile([&] { started = f.startRecording(); });
        QVERIFY(started);
        QVERIFY(f.streamer->backup());
        if (continuation) {
            f.feed(1.0);
            LocalRecordingBackup::setLookupDelay(std::chrono::milliseconds(1000));
            f.fake.answer(
                "GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("transcribing")));
            f.live->drop(0);
            stall = test::longestStallWhile([&] {
                QVERIFY(f.live->waitForSessions(2));
                QVERIFY(waitFor([&] { return f.streamer->continuationChain().size() == 2; }));
            });
            QVERIFY(f.streamer->backup());
            QCOMPARE(f.streamer->backup()->manifestSnapshot().recordingId, QStringLiteral("r2"));
        }
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    }

    // A quit during a live recording on a disk that has stalled waits for the
    // backup's writes only so long; the manifest on disk still says that the
    // service never confirmed the audio, and that none of it was sent when no
    // socket opened, so the next launch judges what reached the file.
    void aQuitOnAStalledDiskWaitsBoundedly_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("streaming") << true;
        QTest::newRow("before the socket opened") << false;
    }
    void aQuitOnAStalledDiskWaitsBoundedly()
    {
        QFETCH(bool, connected);
        LiveFixture f;
        const auto diskBack = qScopeGuard([] { LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(0)); });
        if (connected) {
            QVERIFY(f.startRecording());
        } else {
            f.live->holdHandshakes = true;
            QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}));
            QCOMPARE(f.streamer->phase(), Phase::Recording);
        }
        f.feed(5.0);
        f.streamer->backup()->waitForWrites();
        const QUuid id = f.streamer->backup()->manifestSnapshot().id;
        // Each write now takes six seconds, and the last blocks wait for one.
        LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(6000));
        f.feed(1.8);
        QElapsedTimer quitting;
        quitting.start();
        QVERIFY(f.streamer->keepForQuit());
        const qint64 took = quitting.elapsed();
        QVERIFY2(took < LiveAudioStreamer::quitWriteBound.count() + 2000, qPrintable(QString::number(took)));
        QFile file(LocalRecordingBackup::manifestPath(id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto manifest = LiveRecordingBackupManifest::fromJson(file.readAll());
        QVERIFY(manifest);
        QVERIFY(manifest->unconfirmed);
        QCOMPARE(manifest->unsent, !connected);
        QVERIFY(QFileInfo(LocalRecordingBackup::pcmPath(id)).size() >= 50 * 3200);
    }

    void stopLetsSystemAudioGoOffTheInterfaceThread()
    {
        LiveFixture f;
        QVERIFY(f.startRecording({}, LiveFixture::meetingApp()));
        QVERIFY(f.streamer->isSystemAudioActive());
        QVERIFY(f.systemSource);
        f.systemSource->stopDelay = std::chrono::milliseconds(500);
        f.feed(1.0);
        const double stall = test::longestStallWhile([&] { QCoro::waitFor(f.streamer->stop()); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QCOMPARE(f.streamer->phase(), Phase::Processing);
        QVERIFY(!f.streamer->isSystemAudioActive());
    }

    // Reopening the microphone after a stall, a new default input, a stream
    // the server ended, or a resume that finds it gone reaches a slow sound
    // server on a worker; the audio flows again after.
    void recoveryReachesTheServerOffTheInterfaceThread_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("stalled input") << QStringLiteral("stall");
        QTest::newRow("new default input") << QStringLiteral("default");
        QTest::newRow("stream ended") << QStringLiteral("ended");
        QTest::newRow("resume after the input went away") << QStringLiteral("resume");
    }
    void recoveryReachesTheServerOffTheInterfaceThread()
    {
        QFETCH(QString, cause);
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.mic->startDelay = std::chrono::milliseconds(500);
        f.mic->stopDelay = std::chrono::milliseconds(500);
        const double stall = test::longestStallWhile([&] {
            if (cause == u"stall") {
                f.now += 3.1;
                f.streamer->watchdogTick();
            } else if (cause == u"default") {
                f.mic->changeDefault();
            } else if (cause == u"ended") {
                f.mic->endStream();
            } else {
                f.streamer->pause();
                f.mic->endStream();
                f.streamer->resume();
            }
            QVERIFY(waitFor([&] { return f.mic->starts == 2 && f.mic->isRunning(); }));
            QVERIFY(waitFor([&] { return !f.streamer->isRecoveringCapture(); }));
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        const std::shared_ptr<LocalRecordingBackup> backup = f.streamer->backup();
        QVERIFY(backup);
        backup->waitForWrites();
        const qint64 before = QFileInfo(backup->pcmPath()).size();
        f.feed(0.2);
        backup->waitForWrites();
        QVERIFY(QFileInfo(backup->pcmPath()).size() > before);
        QCOMPARE(f.mic->starts, 2);
    }

    // Ending a recording waits for neither a start of the input still at
    // work on a worker nor a backup whose writer still has seconds of audio
    // for a slow disk: the interface thread keeps turning, and the user is
    // told once the backup is complete on disk (kept) or gone (a new try).
    void endingNeverWaitsOnTheInterfaceThread_data()
    {
        QTest::addColumn<bool>("tryAgain");
        QTest::newRow("Stop & Save before the socket opened") << false;
        QTest::newRow("Try Again") << true;
    }
    void endingNeverWaitsOnTheInterfaceThread()
    {
        QFETCH(bool, tryAgain);
        LiveFixture f;
        if (tryAgain) {
            QVERIFY(f.startRecording());
        } else {
            f.live->holdHandshakes = true;
            f.holdWaits = true;
            QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), {}, {}));
            QCOMPARE(f.streamer->phase(), Phase::Recording);
        }
        const QUuid id = f.streamer->backup()->manifestSnapshot().id;
        LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(500));
        const auto diskBack = qScopeGuard([] { LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(0)); });
        // 7.5 s of audio at once: nearly all of it waits in the backup's ring.
        const std::vector<float> block(1600, 0.3f);
        for (int b = 0; b < 75; ++b)
            f.mic->feed(block, 1, 16000);
        f.now += 7.5;
        f.streamer->tickElapsed();
        // A new default input: the input starts again on a slow sound server.
        f.mic->startDelay = std::chrono::milliseconds(500);
        f.mic->changeDefault();
        QVERIFY(waitFor([&] { return f.streamer->isRecoveringCapture(); }));
        QSignalSpy saved(f.streamer.get(), &LiveAudioStreamer::savedLocally);
        const double stall = test::longestStallWhile([&] {
            if (tryAgain) {
                f.streamer->reset();
                QCOMPARE(f.streamer->phase(), Phase::Idle);
                QVERIFY(waitFor([&] { return !LocalRecordingBackup::isInUse(id); }, test::within(10000)));
            } else {
                QCoro::waitFor(f.streamer->stop());
            }
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        // The restarted input is stopped after its start.
        QVERIFY(waitFor([&] { return f.mic->starts == 2 && !f.mic->isRunning(); }));
        if (tryAgain) {
            QVERIFY(!QFileInfo::exists(LocalRecordingBackup::pcmPath(id)));
            QVERIFY(!QFileInfo::exists(LocalRecordingBackup::manifestPath(id)));
            return;
        }
        QCOMPARE(
            f.streamer->failureMessage(), QStringLiteral("We kept a local backup of audio that didn’t finish saving."));
        QCOMPARE(saved.size(), 1);
        QVERIFY(!LocalRecordingBackup::isInUse(id));
        const auto listed = LocalRecordingBackup::listAll();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().finalized && listed.first().unsent);
        QVERIFY(std::fabs(listed.first().durationSeconds - 7.5) < 0.05);
        QCOMPARE(QFileInfo(LocalRecordingBackup::pcmPath(id)).size(), qint64(75 * 3200));
    }

    // The audio thread keeps delivering while a continuation swaps the backup
    // and the outbox its callbacks hold. Built with QUILLET_TSAN this also
    // shows that the swap races with nothing on that thread.
    void continuationSwitchWhileTheAudioThreadRuns()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        const std::shared_ptr<LocalRecordingBackup> first = f.streamer->backup();
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("transcribing")));
        std::atomic<bool> done = false;
        std::atomic<int> delivered = 0;
        platform::FakeMicrophoneInput *mic = f.mic;
        std::thread audio([&] {
            const std::vector<float> block(1600, 0.3f);
            while (!done) {
                mic->feed(block, 1, 16000);
                ++delivered;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        f.live->drop(0);
        QVERIFY(f.live->waitForSessions(2));
        QVERIFY(waitFor([&] { return !f.streamer->isReconnecting(); }));
        // Over three seconds of audio after the switch: a chunk for the new socket.
        const int switchedAt = delivered;
        QVERIFY(waitFor([&] { return delivered > switchedAt + 40; }, 20000));
        done = true;
        audio.join();
        QCOMPARE(f.streamer->continuationChain(), (QStringList {QStringLiteral("r1"), QStringLiteral("r2")}));
        QVERIFY(f.streamer->backup() != first);
        const auto &second = *f.live->sessions().at(1);
        QVERIFY(waitFor([&] { return second.chunks.size() >= 1; }));
        // Once the pipe lets go of the callbacks it had, the replaced backup
        // is held here alone: its end runs on this thread, not in a block.
        f.streamer->tickElapsed();
        QCOMPARE(first.use_count(), 1);
    }

    // A recording that ends (reset, failed by the service, its capture given
    // up) while the audio thread still delivers, its input stopping on a
    // worker on a slow sound server: nothing from that thread reaches the
    // socket that goes. Built with QUILLET_TSAN this also shows that the
    // ending races with nothing on that thread.
    void anEndingLetsTheAudioThreadGoBeforeTheSocket_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("reset") << QStringLiteral("reset");
        QTest::newRow("failed") << QStringLiteral("failed");
        QTest::newRow("capture given up") << QStringLiteral("dead");
    }
    void anEndingLetsTheAudioThreadGoBeforeTheSocket()
    {
        QFETCH(QString, ending);
        LiveFixture f;
        QVERIFY(f.startRecording());
        platform::FakeMicrophoneInput *mic = f.mic;
        std::atomic<bool> flowing = ending != u"dead";
        std::atomic<bool> done = false;
        std::thread audio([&] {
            const std::vector<float> block(1600, 0.3f);
            while (!done) {
                if (flowing)
                    mic->feed(block, 1, 16000);
                std::this_thread::yield();
            }
        });
        auto join = qScopeGuard([&] {
            done = true;
            audio.join();
        });
        const auto &session = *f.live->sessions().first();
        if (ending == u"dead") {
            mic->feed(std::vector<float>(1600, 0.3f), 1, 16000);
            QVERIFY(f.watchdogTick());
            for (int attempt = 1; attempt <= 3; ++attempt) {
                f.now += 3.1;
                QVERIFY(f.watchdogTick());
            }
        } else {
            QVERIFY(waitFor([&] { return session.chunks.size() >= 2; }, 20000));
        }
        mic->stopDelay = std::chrono::milliseconds(300);
        if (ending == u"reset") {
            f.streamer->reset();
        } else if (ending == u"failed") {
            f.live->sendText(0, R"({"type":"error","message":"The service gave up."})");
            QVERIFY(waitFor([&] { return f.streamer->phase() != Phase::Recording; }));
        } else {
            f.now += 3.1;
            f.streamer->watchdogTick();
            QCOMPARE(f.events().last(), QStringLiteral("captureDead"));
            flowing = true;
        }
        QVERIFY(f.streamer->phase() == Phase::Idle || f.streamer->phase() == Phase::Failed);
        // The input delivers until its stop on the worker is done; the
        // socket let go meanwhile is deleted by the event loop's turns.
        QTRY_VERIFY_WITH_TIMEOUT(!mic->isRunning(), within(5000));
        QTest::qWait(1);
        QCOMPARE(f.lateSends->load(), 0);
    }

    // A recording that ends while its reconnection loop waits, followed by a
    // new one: the old loop touches nothing of the new recording, and the new
    // recording reconnects on its own.
    void aReconnectionLoopEndsWithItsRecording()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.holdWaits = true;
        f.live->drop(0);
        QVERIFY(waitFor([&] { return f.waits.size() == 1; }));
        QVERIFY(f.streamer->isReconnecting());
        // No audio at all: the capture is given up and the recording fails.
        for (int tick = 0; tick < 4; ++tick) {
            f.now += 3.1;
            QVERIFY(f.watchdogTick());
        }
        QCOMPARE(f.streamer->phase(), Phase::Failed);
        f.streamer->reset();
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Next"), {}, {}));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        QVERIFY(f.live->waitForSessions(2));
        QCOMPARE(f.streamer->recordingId(), QStringLiteral("r2"));

        f.releaseWaits();
        QVERIFY(waitFor([&] { return !f.streamer->isReconnecting(); }));
        QTest::qWait(50);
        QCOMPARE(f.live->sessions().size(), 2);
        QCOMPARE(f.streamer->continuationChain(), QStringList {QStringLiteral("r2")});
        QVERIFY(!f.events().contains(QStringLiteral("reconnectSucceeded")));

        f.live->drop(1);
        QVERIFY(f.live->waitForSessions(3));
        QCOMPARE(f.live->sessions().at(2)->recordingId, QStringLiteral("r2"));
        QVERIFY(waitFor([&] { return !f.streamer->isReconnecting(); }));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
    }

    // Five failed attempts end the recording through the failure path after
    // the loop's waits, whether the service is down or a proxy refuses every
    // upgrade (404): an attempt counts only once its socket's handshake is
    // done, so a refused one neither counts as a success nor starts a loop
    // of its own, and the requests stay those of five attempts.
    void givesUpAfterFiveAttempts_data()
    {
        QTest::addColumn<bool>("upgradeRefused");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("kept");
        QTest::newRow("service down, short") << false << 3.0 << false;
        QTest::newRow("service down, long") << false << 6.0 << true;
        QTest::newRow("upgrade refused, short") << true << 3.0 << false;
        QTest::newRow("upgrade refused, long") << true << 6.0 << true;
    }
    void givesUpAfterFiveAttempts()
    {
        QFETCH(bool, upgradeRefused);
        QFETCH(double, seconds);
        QFETCH(bool, kept);
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(seconds);
        if (upgradeRefused) {
            f.live->refuse = true;
            f.live->refuseStatus = 404;
        } else {
            f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::error(503, "down"));
            f.fake.answer("POST", QStringLiteral("/recordings"), Reply::error(503, "down"));
        }
        const auto count = [&](const QByteArray &method, const QByteArray &suffix) {
            return int(requestsTo(f.fake, method, suffix).size());
        };
        const int tokensBefore = count("GET", "/auth/ws-token");
        const int diagnosticsBefore = count("POST", "/client-diag");
        f.live->drop(0);
        QVERIFY(waitFor([&] { return f.streamer->phase() != Phase::Recording; }));
        QCOMPARE(f.waits, (QList<double> {1, 2, 4, 8, 8}));
        QCOMPARE(f.events().count(QStringLiteral("wsReceiveFailure")), 1);
        QCOMPARE(f.events().count(QStringLiteral("reconnectAttemptFailed")), 4);
        QCOMPARE(f.events().count(QStringLiteral("reconnectSucceeded")), 0);
        QCOMPARE(f.events().last(), QStringLiteral("reconnectGaveUp"));
        QVERIFY(!f.streamer->isReconnecting());
        // The first attempt asks after the recording and, refused there, makes
        // the continuation that the later ones go after.
        QCOMPARE(count("GET", "/status"), upgradeRefused ? 1 : 5);
        QCOMPARE(count("POST", "/recordings"), upgradeRefused ? 2 : 6);
        QCOMPARE(count("GET", "/auth/ws-token") - tokensBefore, upgradeRefused ? 6 : 0);
        QCOMPARE(f.live->refused, upgradeRefused ? 6 : 0);
        QCOMPARE(f.live->sessions().size(), 1);
        QCOMPARE(f.streamer->continuationChain(), QStringList {QStringLiteral("r1")});
        QVERIFY(waitFor([&] { return count("POST", "/client-diag") - diagnosticsBefore >= 6; }));
        if (kept) {
            QCOMPARE(f.streamer->phase(), Phase::Processing);
            QVERIFY(f.streamer->finished());
        } else {
            QCOMPARE(f.streamer->phase(), Phase::Failed);
            QCOMPARE(f.streamer->failureMessage(), QStringLiteral("Lost connection to the server. Please try again."));
        }
        QCOMPARE(count("POST", "/client-diag") - diagnosticsBefore, 6);
    }

    // A reconnection's socket counts once its handshake is done: one answered
    // late is its attempt's success, told once; an attempt whose upgrades are
    // refused fails, and the next one goes on in the continuation it made.
    void anAttemptCountsOnceItsHandshakeIsDone_data()
    {
        QTest::addColumn<bool>("refusedOnce");
        QTest::newRow("handshake answered late") << false;
        QTest::newRow("one attempt refused") << true;
    }
    void anAttemptCountsOnceItsHandshakeIsDone()
    {
        QFETCH(bool, refusedOnce);
        LiveFixture f;
        QVERIFY(f.startRecording());
        if (refusedOnce) {
            // The same recording's socket, then the continuation's.
            f.live->refuseStatus = 404;
            f.live->refuseNext = 2;
        } else {
            f.live->holdHandshakes = true;
        }
        f.live->drop(0);
        if (!refusedOnce) {
            QVERIFY(waitFor([&] { return f.live->heldHandshakes() == 1; }));
            QVERIFY(f.streamer->isReconnecting());
            QVERIFY(!f.events().contains(QStringLiteral("reconnectSucceeded")));
            f.live->releaseHandshakes();
        }
        QVERIFY(waitFor([&] { return f.events().contains(QStringLiteral("reconnectSucceeded")); }));
        QVERIFY(waitFor([&] { return !f.streamer->isReconnecting(); }));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        const int attempt = refusedOnce ? 2 : 1;
        QCOMPARE(f.waits, refusedOnce ? (QList<double> {1, 2}) : (QList<double> {1}));
        QCOMPARE(f.events().count(QStringLiteral("wsReceiveFailure")), 1);
        QCOMPARE(f.events().count(QStringLiteral("reconnectAttemptFailed")), attempt - 1);
        QCOMPARE(f.events().count(QStringLiteral("reconnectSucceeded")), 1);
        QCOMPARE(f.diagnostics.last().second.value("attempt"), QString::number(attempt));
        const QString recording = refusedOnce ? QStringLiteral("r2") : QStringLiteral("r1");
        QCOMPARE(f.streamer->recordingId(), recording);
        QCOMPARE(f.streamer->continuationChain().size(), refusedOnce ? 2 : 1);
        QVERIFY(f.live->waitForSessions(2));
        QCOMPARE(f.live->sessions().size(), 2);
        const auto &session = *f.live->sessions().at(1);
        QCOMPARE(session.recordingId, recording);
        QVERIFY(waitFor([&] { return !session.texts.isEmpty(); }));
        QCOMPARE(session.texts.first(), live::startMessage());
        f.feed(2.0);
        f.live->autoDone = true;
        QCoro::waitFor(f.streamer->stop());
        QVERIFY(waitFor([&] { return f.streamer->finished(); }));
        // The new socket carries the audio and the stop.
        QVERIFY(session.receivedDone());
        QVERIFY2(session.audio().size() >= 2 * 32000 - 3200, qPrintable(QString::number(session.audio().size())));
    }

    // A link slower than the audio (here one that stopped reading): what
    // waits in the socket stays within the sink's bound while the outbox
    // holds the rest within its cap; the socket given up hands back what
    // never left for the system, and the next socket gets it ahead of the stop.
    void aSlowLinkHoldsTheAudioOutOfTheSocketAndReplaysIt()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.live->stall(0);
        // Well past what the system's buffers take from a peer that reads nothing.
        f.feed(600.0);
        const QPointer<QWebSocket> socket = f.streamer->findChild<QWebSocket *>();
        QVERIFY(socket);
        QTest::qWait(300);
        const qint64 frame = LiveAudioStreamer::chunkBytes + 14;
        QVERIFY2(socket->bytesToWrite() <= quilletkit::WebSocketChunkSink::defaultMaxWaitingBytes + frame,
            qPrintable(QString::number(socket->bytesToWrite())));
        // Nothing has moved out for as long as the keep-alive waits: given up.
        f.now += LiveAudioStreamer::keepAlivePingAfter;
        f.streamer->keepAliveTick();
        f.now += LiveAudioStreamer::keepAliveGiveUpAfter;
        f.streamer->keepAliveTick();
        QVERIFY(waitFor([&] { return f.events().contains(QStringLiteral("reconnectSucceeded")); }, 10000));
        QVERIFY(f.live->waitForSessions(2));
        f.live->autoDone = true;
        QCoro::waitFor(f.streamer->stop());
        QVERIFY(waitFor([&] { return f.streamer->finished(); }, 20000));
        const auto &session = *f.live->sessions().at(1);
        QCOMPARE(session.recordingId, QStringLiteral("r1"));
        QVERIFY(session.receivedDone());
        // What the full socket held never left: it comes again here, where
        // the given-up socket took it along (only the stop's rest came).
        QVERIFY2(session.audio().size() >= quilletkit::WebSocketChunkSink::defaultMaxWaitingBytes,
            qPrintable(QString::number(session.audio().size())));
    }

    // An uplink at half the audio's rate: the service's pongs wait behind
    // what the link has not carried yet, for longer than the keep-alive's
    // limit, but bytes keep moving, and the socket is kept. Once the link
    // stops carrying anything it is given up after that limit.
    void aSlowLinkIsKeptWhileItMoves()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.live->throttle(0, 16000);
        const auto &session = *f.live->sessions().first();
        // A chunk every three seconds of audio.
        for (int chunk = 0; chunk < 14; ++chunk) {
            f.feed(3.0);
            const qint64 before = session.carried;
            QVERIFY(waitFor([&] { return session.carried >= before + 4 * LiveAudioStreamer::keepAliveProgressBytes; }));
            f.streamer->keepAliveTick();
        }
        QVERIFY2(!f.events().contains(QStringLiteral("wsReceiveFailure")), qPrintable(f.events().join(u", ")));
        QCOMPARE(f.live->sessions().size(), 1);
        QCOMPARE(f.streamer->phase(), Phase::Recording);

        f.live->stall(0);
        for (const double quiet : {5.0, 15.0, 15.0}) {
            f.now += quiet;
            f.streamer->keepAliveTick();
        }
        QVERIFY(waitFor([&] { return f.events().contains(QStringLiteral("wsReceiveFailure")); }));
    }

    void systemAudioIsMixedInOrLeftWithANotice()
    {
        LiveFixture f;
        QVERIFY(f.startRecording(std::nullopt, LiveFixture::meetingApp()));
        QVERIFY(f.streamer->isSystemAudioActive());
        QVERIFY(!f.streamer->hasConfirmedSystemAudio());
        f.systemSource->feed(1, std::vector<float>(4410, 0.5f), 1, 44100);
        QTRY_VERIFY(f.streamer->hasConfirmedSystemAudio());
        // The application's sound ends: the microphone goes on, with a notice.
        f.systemSource->end();
        QTRY_VERIFY(!f.streamer->isSystemAudioActive());
        QVERIFY(!f.streamer->hasConfirmedSystemAudio());
        QCOMPARE(f.streamer->systemAudioNotice(),
            QStringLiteral("System audio capture stopped unexpectedly — still recording your microphone."));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
        f.feed(4.0);
        QVERIFY(waitFor([&] { return f.live->sessions().first()->chunks.size() == 1; }));

        // A capture that cannot start leaves its own sentence; the recording takes the microphone alone.
        LiveFixture g;
        g.systemAudioFails = platform::SystemAudioSource::StartError::Failed;
        QVERIFY(g.startRecording(std::nullopt, LiveFixture::meetingApp()));
        QVERIFY(!g.streamer->isSystemAudioActive());
        QVERIFY(g.streamer->systemAudioNotice().has_value());
        QVERIFY(!g.streamer->systemAudioNotice()->isEmpty());
        g.feed(4.0);
        QVERIFY(waitFor([&] { return g.live->sessions().first()->chunks.size() == 1; }));
    }

    void resetDuringRecordingDiscardsTheBackup()
    {
        LiveFixture f;
        QVERIFY(f.startRecording());
        f.feed(1.0);
        f.streamer->reset();
        QCOMPARE(f.streamer->phase(), Phase::Idle);
        QCOMPARE(f.streamer->elapsed(), 0.0);
        QVERIFY(!f.streamer->recordingId());
        QVERIFY(waitFor([] { return LocalRecordingBackup::listAll().isEmpty(); }));
        // The same streamer records again.
        QCoro::waitFor(f.streamer->start(quilletkit::UseCaseType::general, QStringLiteral("Again"), std::nullopt, {}));
        QCOMPARE(f.streamer->phase(), Phase::Recording);
    }
};

QTEST_GUILESS_MAIN(TestLiveStreamer)
#include "tst_livestreamer.moc"
