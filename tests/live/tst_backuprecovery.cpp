/*
 * Checks what becomes of live backups left on disk: whether a scan offers, deletes or leaves them,
 * and what recovering or dismissing them sends to the service. Each test builds a RecoveryFixture,
 * which empties the backup folder, then writes backup files, scripts the fake service's answers
 * and drives a LiveBackupRecovery over both. The results are read from three places: the list of
 * items, the requests the fake service recorded and the files still on disk. The order matters,
 * since backups must be written after the fixture exists and a scan must have listed them before
 * they can be recovered or dismissed.
 */
#include "live/LiveBackupRecovery.h"
#include "LiveTestSupport.h"
#include "StallWatch.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace quillet;
using namespace quillet::test;

namespace {

/// A backup left on disk: `seconds` of 16 kHz audio, not finalized.
LiveRecordingBackupManifest leaveBackup(std::optional<QString> recordingId, double seconds, double createdAt,
    QString useCase = QStringLiteral("meeting"), bool unsent = false, bool unconfirmed = false)
{
    // The two files are written directly, not through LocalRecordingBackup::create, so nothing in
    // this process holds the backup and a scan takes it for one left behind. Call this after the
    // RecoveryFixture is built, because its constructor removes the whole folder.
    LiveRecordingBackupManifest m;
    m.id = QUuid::createUuid();
    m.unsent = unsent;
    m.unconfirmed = unconfirmed;
    m.recordingId = std::move(recordingId);
    m.title = QStringLiteral("Weekly sync");
    // Kept as a plain string so that a test can leave a use case the app does not know, such as
    // the "not-a-use-case" one below.
    m.useCaseType = std::move(useCase);
    m.createdAt = createdAt;
    QFile manifest(LocalRecordingBackup::manifestPath(m.id));
    if (!manifest.open(QIODevice::WriteOnly) || manifest.write(m.toJson()) < 0)
        qFatal("could not write a manifest");
    QFile pcm(LocalRecordingBackup::pcmPath(m.id));
    // 16 kHz mono at 2 bytes a sample is 32000 bytes a second, so 2 s becomes a file of 64000
    // bytes and 0 s an empty one. The content is a constant byte, since the tests look at the
    // length and not the sound.
    if (!pcm.open(QIODevice::WriteOnly) || pcm.write(QByteArray(qint64(seconds * 32000), '\2')) < 0)
        qFatal("could not write audio");
    // Both QFile objects close as the function returns, which flushes their buffers, so the caller
    // can scan right away and find the full length.
    return m;
}

// Paths are compared whole, so "/api/recordings" counts the requests that create a recording and
// not the uploads below it. The recorded path carries the "/api" prefix, which the routes given to
// answer() leave out.
QList<Request> requestsTo(const FakeService &fake, const QByteArray &method, const QByteArray &path)
{
    QList<Request> list;
    for (const Request &r : fake.requests()) {
        if (r.method == method && r.rawPath == path)
            list.append(r);
    }
    return list;
}

// A recovery over a fake service, with no streamer or microphone. Its default answers let a
// recovery succeed from creation to processing; a test whose scan asks for a recording's status
// scripts that answer itself.
struct RecoveryFixture
{
    // Members are destroyed in reverse order: the recovery goes before the client it points to,
    // and the client before the network manager it was given. Keep this order when adding members.
    FakeService fake;
    QNetworkAccessManager nam;
    std::unique_ptr<APIClient> api;
    std::unique_ptr<LiveBackupRecovery> recovery;

    RecoveryFixture()
    {
        // Must come before any backup is written. A backup left by an earlier test would otherwise
        // be listed too and upset the item and request counts.
        clearBackups();
        if (!fake.start())
            qFatal("fake service did not start");
        api = std::make_unique<APIClient>(fake.baseUrl(), QStringLiteral("bearer"), &nam);
        recovery = std::make_unique<LiveBackupRecovery>(api.get());
        fake.answer("POST", QStringLiteral("/recordings"), Reply::json(201, recordingJson(QStringLiteral("new1"))));
        fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("x")));
        fake.answer("POST", QStringLiteral("/recordings/:id/process"), Reply::json(200, recordingJson("x")));
    }

    void scan() { QCoro::waitFor(recovery->scan()); }
    // Rows are known by their id in upper case without braces, the form pending() reports, while
    // QUuid::toString gives lower case. waitFor runs the event loop until the recovery has ended,
    // so callers can check its outcome on the next line.
    void recover(const QUuid &id) { QCoro::waitFor(recovery->recover(id.toString(QUuid::WithoutBraces).toUpper())); }
};

} // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// "_data" where there is one. A failed QVERIFY or QCOMPARE returns from the slot at once, so
// anything that must be undone needs a scope guard.
class TestBackupRecovery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scanDecisions_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("serverDuration"); // < 0: absent
        QTest::addColumn<QString>("outcome"); // offered, offeredNew, deleted, left
        // The service never confirmed with its "done" that it holds the audio.
        QTest::addColumn<bool>("unconfirmed");

        // For a "ready" recording the rows pin a tolerance of 5 s. With no duration from the
        // service the backup's own length counts as the shortfall: 4 s is deleted, 6 s is offered.
        // With one, the difference counts: 100 - 95 = 5 s is still deleted, 100 - 94 = 6 s is
        // offered.
        QTest::newRow("ready without duration, 4 s") << 4.0 << 200 << "ready" << -1.0 << "deleted" << false;
        QTest::newRow("ready without duration, 6 s") << 6.0 << 200 << "ready" << -1.0 << "offered" << false;
        QTest::newRow("ready 96 of 100 s") << 100.0 << 200 << "ready" << 96.0 << "deleted" << false;
        QTest::newRow("ready exactly 5 s short") << 100.0 << 200 << "ready" << 95.0 << "deleted" << false;
        QTest::newRow("ready 94 of 100 s") << 100.0 << 200 << "ready" << 94.0 << "offered" << false;
        QTest::newRow("failed") << 2.0 << 200 << "failed" << -1.0 << "offered" << false;
        QTest::newRow("transcribing") << 50.0 << 200 << "transcribing" << -1.0 << "left" << false;
        // Audio still arriving: judged again at the next launch, whatever it
        // holds so far; a short one is not lost.
        QTest::newRow("uploaded, nothing arrived") << 6.0 << 200 << "uploaded" << -1.0 << "left" << false;
        QTest::newRow("uploaded, 2 of 10 s arrived") << 10.0 << 200 << "uploaded" << 2.0 << "left" << false;
        QTest::newRow("uploaded, all arrived") << 10.0 << 200 << "uploaded" << 10.0 << "left" << false;
        QTest::newRow("uploaded, 4 s") << 4.0 << 200 << "uploaded" << -1.0 << "left" << false;
        // The status is matched with its case: "Ready" is not "ready", and an unknown status
        // leaves the backup alone rather than risk deleting audio.
        QTest::newRow("unknown status") << 50.0 << 200 << "Ready" << -1.0 << "left" << false;
        // A 404 means there is no recording left to upload into, so the item is offered without a
        // recording id and recovering it makes a new one. Other errors, like the 500 below, say
        // nothing about the recording, and the backup waits.
        QTest::newRow("gone") << 3.0 << 404 << "" << -1.0 << "offeredNew" << false;
        QTest::newRow("service error") << 3.0 << 500 << "" << -1.0 << "left" << false;
        QTest::newRow("garbled answer") << 3.0 << 200 << "" << -1.0 << "left" << false;
        // A live recording that ended without the service's "done" (killed,
        // stopped during a reconnection) and is still "uploaded" there is
        // offered, into that recording, which recovering it fills; once
        // processed, the usual rule holds.
        QTest::newRow("unconfirmed, uploaded, nothing arrived")
            << 10.0 << 200 << "uploaded" << -1.0 << "offered" << true;
        QTest::newRow("unconfirmed, uploaded, 4 s") << 4.0 << 200 << "uploaded" << 4.0 << "offered" << true;
        QTest::newRow("unconfirmed, ready 96 of 100 s") << 100.0 << 200 << "ready" << 96.0 << "deleted" << true;
        QTest::newRow("unconfirmed, ready 94 of 100 s") << 100.0 << 200 << "ready" << 94.0 << "offered" << true;
        QTest::newRow("unconfirmed, transcribing") << 50.0 << 200 << "transcribing" << -1.0 << "left" << true;
        QTest::newRow("unconfirmed, service error") << 3.0 << 500 << "" << -1.0 << "left" << true;
    }
    void scanDecisions()
    {
        QFETCH(double, seconds);
        QFETCH(int, httpStatus);
        QFETCH(QString, status);
        QFETCH(double, serverDuration);
        QFETCH(QString, outcome);
        QFETCH(bool, unconfirmed);
        RecoveryFixture f;
        const auto m = leaveBackup(QStringLiteral("rec-1"), seconds, 10, QStringLiteral("meeting"), false, unconfirmed);
        // A row becomes one of three answers: an error for any status but 200, a JSON object
        // without the expected fields when the status text is empty (the garbled row), or a proper
        // status body. The duration field is left out altogether when the row gives a negative
        // one.
        if (httpStatus != 200)
            f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::error(httpStatus, "nope"));
        else if (status.isEmpty())
            f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, QJsonObject {{"x", 1}}));
        else
            f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
                Reply::json(200,
                    statusJson(status,
                        serverDuration >= 0 ? QJsonObject {{"duration_seconds", serverDuration}} : QJsonObject {})));
        f.scan();
        // Matches both "offered" and "offeredNew"; the two differ in whether the item keeps
        // "rec-1" or has lost its recording id.
        const bool offered = outcome.startsWith(u"offered");
        QCOMPARE(f.recovery->items().size(), offered ? 1 : 0);
        if (offered)
            QCOMPARE(f.recovery->items().first().recordingId,
                outcome == u"offered" ? std::optional(QStringLiteral("rec-1")) : std::nullopt);
        // A deletion must be complete when the scan ends, as there is no waiting here. "left" and
        // "offered" both keep the two files; the item count above tells them apart.
        QCOMPARE(QFile::exists(LocalRecordingBackup::pcmPath(m.id)), outcome != u"deleted");
        QCOMPARE(QFile::exists(LocalRecordingBackup::manifestPath(m.id)), outcome != u"deleted");
        // One question per backup.
        QCOMPARE(f.fake.requestCount(), 1);
    }

    // A dismissed backup whose audio never reached its recording takes that
    // recording with it while the service shows it still holds nothing: made
    // by this app for that audio alone, it would otherwise wait at "uploaded"
    // for audio that never comes. A recording that holds audio, or moved on,
    // stays, and so does one another backup's audio reached.
    void dismissingAudioThatNeverWentUp_data()
    {
        QTest::addColumn<bool>("unsent");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("serverDuration"); // < 0: absent
        QTest::addColumn<bool>("removed");
        // A missing duration and one of 0 s both count as holding nothing. From there on a single
        // sign that the recording is in use, or any doubt about it, keeps it: 12 s of audio, a
        // later status or an error.
        QTest::newRow("empty, no duration") << true << 200 << "uploaded" << -1.0 << true;
        QTest::newRow("empty, 0 s") << true << 200 << "uploaded" << 0.0 << true;
        QTest::newRow("holds audio") << true << 200 << "uploaded" << 12.0 << false;
        QTest::newRow("processing") << true << 200 << "transcribing" << -1.0 << false;
        QTest::newRow("ready") << true << 200 << "ready" << -1.0 << false;
        QTest::newRow("service error") << true << 500 << "" << -1.0 << false;
        QTest::newRow("gone") << true << 404 << "" << -1.0 << false;
        // The status is "failed" so that the scan offers this 2 s backup at all; without the
        // unsent mark, "ready" would have it deleted and "transcribing" would have it left, and
        // there would be no row to dismiss.
        QTest::newRow("audio went up") << false << 200 << "failed" << -1.0 << false;
    }
    void dismissingAudioThatNeverWentUp()
    {
        QFETCH(bool, unsent);
        QFETCH(int, httpStatus);
        QFETCH(QString, status);
        QFETCH(double, serverDuration);
        QFETCH(bool, removed);
        RecoveryFixture f;
        const auto m = leaveBackup(QStringLiteral("rec-1"), 2, 10, QStringLiteral("meeting"), unsent);
        // The same answer serves the scan and the question asked again on dismissal, so in a row
        // the service's view does not change between the two.
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            httpStatus == 200 ? Reply::json(200,
                statusJson(
                    status, serverDuration >= 0 ? QJsonObject {{"duration_seconds", serverDuration}} : QJsonObject {}))
                              : Reply::error(httpStatus, "nope"));
        f.fake.answer("DELETE", QStringLiteral("/recordings/:id"), Reply::empty(204));
        f.scan();
        QCOMPARE(f.recovery->items().size(), 1);
        QSignalSpy told(f.recovery.get(), &BackupRecovery::recordingRemoved);
        // The scan may already have asked for the status, so the count is taken here and
        // subtracted below, leaving just the questions the dismissal asks.
        const qsizetype asked = requestsTo(f.fake, "GET", "/api/recordings/rec-1/status").size();
        QCoro::waitFor(f.recovery->discard(m.id.toString(QUuid::WithoutBraces).toUpper()));
        QVERIFY(f.recovery->pending().isEmpty());
        QCOMPARE(requestsTo(f.fake, "DELETE", "/api/recordings/rec-1").size(), removed ? 1 : 0);
        // The signal goes with an actual removal on the service: one for each DELETE expected, and
        // none when the recording stays. In the "gone" row the scan has already dropped the
        // recording id, so there is nothing to ask about or delete.
        QCOMPARE(told.size(), removed ? 1 : 0);
        // Only audio that never went up leads to a question at all.
        QCOMPARE(requestsTo(f.fake, "GET", "/api/recordings/rec-1/status").size() - asked,
            unsent && httpStatus != 404 ? 1 : 0);
        // The row is gone as soon as discard ends, but the files may be deleted a little later, so
        // this waits for it.
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(LocalRecordingBackup::pcmPath(m.id)); }));
    }

    // Audio that never reached the service (its socket never opened) is
    // offered whatever its length and whatever the service shows, into its
    // own recording unless the service no longer knows it.
    void unsentAudioIsAlwaysOffered_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("outcome"); // offered, offeredNew
        QTest::newRow("cut stream holding nothing") << 200 << "uploaded"
                                                    << "offered";
        QTest::newRow("ready without duration") << 200 << "ready"
                                                << "offered";
        QTest::newRow("processing") << 200 << "transcribing"
                                    << "offered";
        QTest::newRow("service unreachable") << 500 << ""
                                             << "offered";
        QTest::newRow("gone") << 404 << ""
                              << "offeredNew";
    }
    void unsentAudioIsAlwaysOffered()
    {
        QFETCH(int, httpStatus);
        QFETCH(QString, status);
        QFETCH(QString, outcome);
        RecoveryFixture f;
        // The unsent mark is what this test turns on. At 2 s the backup lies under the 5 s
        // tolerance, so without the mark a "ready" answer would delete it and "transcribing" would
        // leave it unoffered.
        const auto m = leaveBackup(QStringLiteral("rec-1"), 2, 10, QStringLiteral("meeting"), true);
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            httpStatus == 200 ? Reply::json(200, statusJson(status)) : Reply::error(httpStatus, "nope"));
        f.scan();
        QCOMPARE(f.recovery->items().size(), 1);
        QCOMPARE(f.recovery->items().first().recordingId,
            outcome == u"offered" ? std::optional(QStringLiteral("rec-1")) : std::nullopt);
        QVERIFY(QFile::exists(LocalRecordingBackup::pcmPath(m.id)));
        // Recovered into that recording, it is gone from the disk.
        f.recover(m.id);
        QVERIFY(f.recovery->pending().isEmpty());
        QVERIFY(!QFile::exists(LocalRecordingBackup::pcmPath(m.id)));
        // Asking for processing is the last step of a recovery, so the last path shows which
        // recording the audio went into: "rec-1" while the service knows it, otherwise the "new1"
        // the fixture's default answer creates.
        QCOMPARE(f.fake.requests().constLast().rawPath,
            outcome == u"offered" ? QByteArray("/api/recordings/rec-1/process")
                                  : QByteArray("/api/recordings/new1/process"));
    }

    // A scan that listed the folder before a backup was recovered or dismissed
    // and ends after it does not bring its row back: the backup is offered
    // once, and "Recover" on it afterwards asks nothing of the service.
    void aScanNeverBringsBackARowSettledMeanwhile_data()
    {
        QTest::addColumn<bool>("recovered");
        QTest::newRow("recovered") << true;
        QTest::newRow("dismissed") << false;
    }

    void aScanNeverBringsBackARowSettledMeanwhile()
    {
        QFETCH(bool, recovered);
        RecoveryFixture f;
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("failed")));
        // This one names no recording, so the scan needs no answer for it. The other one names
        // "rec-1", and it is the status question for that which lets the test stop a scan halfway.
        const auto settled = leaveBackup(std::nullopt, 2, 10);
        const auto other = leaveBackup(QStringLiteral("rec-1"), 2, 20);
        f.scan();
        QCOMPARE(f.recovery->items().size(), 2);

        auto holder = std::make_unique<QObject>();
        // The reply is held until the holder object is destroyed. Being for one request only, it
        // stalls the second scan and leaves the lasting "failed" answer in place for later ones.
        f.fake.answerOnce("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("failed")).heldUntil(holder.get()));
        f.fake.clearRequests();
        bool done = false;
        QCoro::connect(f.recovery->scan(), f.recovery.get(), [&] { done = true; });
        // Once the status request has arrived the scan has listed the folder, with both backups in
        // it. Settling one before this point would not test a stale listing.
        QVERIFY(f.fake.waitForRequests(1));
        const QString id = settled.id.toString(QUuid::WithoutBraces).toUpper();
        if (recovered) {
            f.recover(settled.id);
            QCOMPARE(requestsTo(f.fake, "POST", "/api/recordings").size(), 1);
        } else {
            f.recovery->dismiss(id);
        }
        // Lets the held reply go, so the scan finishes with a listing that still includes the
        // settled backup. It must leave that one out and keep the other.
        holder.reset();
        QVERIFY(FakeLiveSocket::waitUntil([&] { return done; }));
        QCOMPARE(f.recovery->items().size(), 1);
        QCOMPARE(f.recovery->items().constFirst().manifest.id, other.id);

        f.fake.clearRequests();
        // The id no longer belongs to a row, so recovering it must do nothing: no request, and the
        // remaining row untouched.
        f.recover(settled.id);
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(f.recovery->items().size(), 1);
    }

    // A scan asked for while one runs is not lost: the running one goes round again.
    void aScanAskedForDuringAScanRunsAfterIt()
    {
        RecoveryFixture f;
        // The delay keeps the first scan waiting for its answer long enough for another backup to
        // be written and another scan asked for.
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"),
            Reply::json(200, statusJson("failed")).after(std::chrono::milliseconds(100)));
        leaveBackup(QStringLiteral("rec-1"), 2, 10);
        bool done = false;
        QCoro::connect(f.recovery->scan(), f.recovery.get(), [&] { done = true; });
        QVERIFY(f.fake.waitForRequests(1));
        // Written after the first pass has listed the folder, so only a further pass can find it.
        // Two items at the end show that this pass ran before the first scan's task completed.
        leaveBackup(std::nullopt, 2, 20);
        f.scan(); // returns at once
        QVERIFY(FakeLiveSocket::waitUntil([&] { return done; }));
        QCOMPARE(f.recovery->items().size(), 2);
    }

    // The backup of this run's own live recording is not left behind: a scan
    // after a sign-in in the middle of a recording neither offers nor deletes it.
    void scanLeavesTheRunningRecordingsBackupAlone()
    {
        RecoveryFixture f;
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("uploaded")));
        auto running = LocalRecordingBackup::create(QStringLiteral("rec-live"), QStringLiteral("Now"), "meeting");
        QVERIFY(running);
        // 8 s of audio, handed over to be written later. Without the wait on the next line the
        // scan could meet a shorter or empty file, and the test would not show that a backup with
        // audio is passed over.
        running->append(QByteArray(32000 * 8, '\1'));
        running->waitForWrites();
        f.scan();
        QVERIFY(f.recovery->items().isEmpty());
        // No request at all: the held backup is skipped before the service is asked, not judged
        // and then left.
        QCOMPARE(f.fake.requestCount(), 0);
        QVERIFY(QFile::exists(running->pcmPath()));

        // Once it is no longer held, it is judged as any other.
        running.reset();
        // The answer changes to "failed" because "uploaded" would leave the backup unoffered even
        // when it is judged, and the test could not tell that from being skipped.
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("failed")));
        f.scan();
        QCOMPARE(f.recovery->items().size(), 1);
    }

    // Backups that name no recording are offered without a question to the service. They are
    // sorted by createdAt, so the one made at 20 comes before the one made at 10, and a scan of an
    // empty folder yields an empty list.
    void scanOffersNewestFirstAndWithoutAskingForUnknownRecordings()
    {
        RecoveryFixture f;
        f.scan();
        QVERIFY(f.recovery->pending().isEmpty());
        const auto older = leaveBackup(std::nullopt, 2, 10);
        const auto newer = leaveBackup(std::nullopt, 2, 20);
        f.scan();
        QCOMPARE(f.fake.requestCount(), 0);
        const QVariantList pending = f.recovery->pending();
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.first().toMap().value("id").toString(), newer.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(pending.first().toMap().value("title").toString(), QStringLiteral("Weekly sync"));
        // dismiss does not wait for the disk: the row goes at once, while the file is checked with
        // a retrying macro because it is deleted later.
        f.recovery->dismiss(older.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(f.recovery->pending().size(), 1);
        QTRY_VERIFY(!QFile::exists(LocalRecordingBackup::pcmPath(older.id)));
    }

    // A manifest that cannot be read (cut short, overwritten, of the wrong
    // types, of a format never written) does not hide its audio: the backup
    // is offered from its audio alone, as a new recording, and recovers whole.
    void aDamagedManifestStillOffersItsAudio_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("warning");
        QTest::newRow("cut short") << QByteArray("{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"title\":\"We")
                                   << QString();
        QTest::newRow("random bytes") << QByteArray::fromHex("8f01fe007b22676172626167") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("wrong types") << QByteArray(R"({"id":7,"title":["Weekly sync"],"useCaseType":"meeting",)"
                                                   R"("sampleRate":"16000","channels":1,"createdAt":10,)"
                                                   R"("durationSeconds":0,"finalized":"no"})")
                                     << QString();
        // Unlike the rows above, this text parses and its fields have the right types; it is
        // refused for its values, here 9 channels. It is the one row for which a warning is
        // expected.
        QTest::newRow("a format never written")
            << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"Weekly sync",)"
                          R"("useCaseType":"meeting","sampleRate":16000,"channels":9,"createdAt":10,)"
                          R"("durationSeconds":0,"finalized":false})")
            << QStringLiteral("live backup was refused");
    }
    void aDamagedManifestStillOffersItsAudio()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, warning);
        RecoveryFixture f;
        const auto m = leaveBackup(QStringLiteral("rec-1"), 6, 10);
        QFile file(LocalRecordingBackup::manifestPath(m.id));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(manifest), manifest.size());
        file.close();
        // Keeps the expected warning out of the output and also requires it, since Qt Test fails a
        // test whose ignored message never arrives.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        f.scan();
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(f.recovery->items().size(), 1);
        // The id cannot come from the damaged text, which holds none or a different one, so it has
        // to be taken from the file's name. The link to "rec-1" was in the manifest alone and is
        // lost, hence no recording id below.
        QCOMPARE(f.recovery->items().first().manifest.id, m.id);
        QVERIFY(!f.recovery->items().first().recordingId);
        const QVariantMap row = f.recovery->pending().first().toMap();
        const QString title = row.value("title").toString();
        QVERIFY2(title.startsWith(u"General · "), qPrintable(title));
        // Worked out from the audio file: 192000 bytes / 32000 a second = 6 s. The manifest gives
        // no usable duration.
        QCOMPARE(row.value("durationSeconds").toDouble(), 6.0);

        f.recover(m.id);
        QVERIFY(f.recovery->recoveryError().isEmpty());
        QVERIFY(f.recovery->pending().isEmpty());
        QCOMPARE(f.fake.requests().size(), 3);
        const QJsonObject create = f.fake.requests().at(0).json().toObject();
        QCOMPARE(create.value("title").toString(), title);
        QCOMPARE(create.value("use_case_type").toString(), QStringLiteral("general"));
        QCOMPARE(create.value("source_type").toString(), QStringLiteral("live"));
        // Starts false so that an upload without a file part fails too. The expected size is a
        // 44-byte WAV header and 6 * 32000 bytes of audio, 192044 in all.
        bool wholeWav = false;
        for (const MultipartPart &part : f.fake.requests().at(1).parts) {
            if (part.fileName)
                wholeWav = part.body.startsWith("RIFF") && part.body.size() == 44 + 6 * 32000;
        }
        QVERIFY(wholeWav);
        QVERIFY(!QFile::exists(LocalRecordingBackup::pcmPath(m.id)));
        QVERIFY(!QFile::exists(LocalRecordingBackup::manifestPath(m.id)));
    }

    void recoversIntoANewRecording()
    {
        RecoveryFixture f;
        // An unknown use case must not stop a recovery; the new recording is created as "general",
        // while the title from the manifest is kept.
        const auto m = leaveBackup(std::nullopt, 2, 10, QStringLiteral("not-a-use-case"));
        f.scan();
        QSignalSpy recovered(f.recovery.get(), &BackupRecovery::recordingRecovered);
        f.recover(m.id);
        // Lists of recordings are out of date: the recording has its audio now.
        QCOMPARE(recovered.count(), 1);
        QVERIFY(f.recovery->pending().isEmpty());
        QVERIFY(f.recovery->recoveringIds().isEmpty());
        QVERIFY(f.recovery->recoveryError().isEmpty());
        QVERIFY(!QFile::exists(LocalRecordingBackup::pcmPath(m.id)));
        QVERIFY(!QFile::exists(LocalRecordingBackup::manifestPath(m.id)));

        QList<Request> seen;
        for (const Request &r : f.fake.requests())
            seen.append(r);
        QCOMPARE(seen.size(), 3);
        const QJsonObject create = seen.at(0).json().toObject();
        QCOMPARE(create.value("use_case_type").toString(), QStringLiteral("general"));
        QCOMPARE(create.value("source_type").toString(), QStringLiteral("live"));
        QCOMPARE(create.value("title").toString(), QStringLiteral("Weekly sync"));
        QCOMPARE(seen.at(1).rawPath, QByteArray("/api/recordings/new1/upload"));
        // The upload is a WAV of the backup's audio.
        bool sawWav = false;
        for (const MultipartPart &part : seen.at(1).parts) {
            if (part.fileName) {
                // 2 s of audio is 64000 bytes, and with the 44-byte header the file has 64044.
                sawWav = part.body.startsWith("RIFF") && part.body.size() == 44 + 64000;
                QVERIFY(part.fileName->startsWith("recover-"));
            }
        }
        QVERIFY(sawWav);
        QCOMPARE(seen.at(2).rawPath, QByteArray("/api/recordings/new1/process"));
    }

    void failedUploadKeepsTheBackupAndSaysSo()
    {
        RecoveryFixture f;
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("failed")));
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::drop());
        const auto m = leaveBackup(QStringLiteral("rec-9"), 2, 10);
        f.scan();
        // The spies are made after the scan, so they count what the recovery emits and not the
        // scan's own changes.
        QSignalSpy changed(f.recovery.get(), &BackupRecovery::changed);
        QSignalSpy recovered(f.recovery.get(), &BackupRecovery::recordingRecovered);
        f.recover(m.id);
        QCOMPARE(recovered.count(), 0);
        QCOMPARE(f.recovery->recoveryError(),
            QStringLiteral("Couldn't recover \"Weekly sync\" — check your connection and try again."));
        QCOMPARE(f.recovery->pending().size(), 1);
        QVERIFY(f.recovery->recoveringIds().isEmpty());
        QVERIFY(QFile::exists(LocalRecordingBackup::pcmPath(m.id)));
        // A lower bound, not an exact count: the interface has to hear of more than the final
        // state, but the test does not fix how many steps are announced.
        QVERIFY(changed.count() >= 2);
        f.recovery->clearError();
        QVERIFY(f.recovery->recoveryError().isEmpty());

        // A failed processing request still counts as recovered.
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("rec-9")));
        // By the time processing is asked for, the service has accepted the audio, so the local
        // copy is no longer needed. A 500 here therefore neither keeps the backup nor shows an
        // error.
        f.fake.answer("POST", QStringLiteral("/recordings/:id/process"), Reply::error(500, "later"));
        f.recover(m.id);
        QCOMPARE(recovered.count(), 1);
        QVERIFY(f.recovery->pending().isEmpty());
        QVERIFY(f.recovery->recoveryError().isEmpty());
        QVERIFY(!QFile::exists(LocalRecordingBackup::pcmPath(m.id)));
    }

    // A "Recover" that fails after making the recording to upload into: the
    // next try, in this run or the next, uploads into that recording rather
    // than make one more, and the backup is offered whatever its length.
    void aRetriedRecoveryUsesTheRecordingItMade()
    {
        RecoveryFixture f;
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::drop());
        const auto m = leaveBackup(std::nullopt, 2, 10);
        f.scan();
        f.recover(m.id);
        QVERIFY(!f.recovery->recoveryError().isEmpty());
        QCOMPARE(requestsTo(f.fake, "POST", "/api/recordings").size(), 1);
        QCOMPARE(f.recovery->items().first().recordingId, QStringLiteral("new1"));
        // Taken after the first failure, to be compared with the count after the second try. Only
        // growth is checked, so the test does not depend on how often one try sends a dropped
        // upload.
        const qsizetype uploads = requestsTo(f.fake, "POST", "/api/recordings/new1/upload").size();
        f.recover(m.id);
        QCOMPARE(requestsTo(f.fake, "POST", "/api/recordings").size(), 1);
        QVERIFY(requestsTo(f.fake, "POST", "/api/recordings/new1/upload").size() > uploads);

        // The next launch knows the recording too.
        f.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("uploaded")));
        // A second recovery over the same folder stands for the next launch. It shares no list
        // with the first, so it can know "new1" only from what was saved on disk. Under the usual
        // rule a 2 s backup at "uploaded" would be left; here it has to be offered.
        LiveBackupRecovery next(f.api.get());
        QCoro::waitFor(next.scan());
        QCOMPARE(next.items().size(), 1);
        QCOMPARE(next.items().first().recordingId, QStringLiteral("new1"));
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("new1")));
        QCoro::waitFor(next.recover(m.id.toString(QUuid::WithoutBraces).toUpper()));
        QVERIFY(next.pending().isEmpty());
        // Still a single creation after three tries, two by the first recovery and one by the
        // second.
        QCOMPARE(requestsTo(f.fake, "POST", "/api/recordings").size(), 1);
        QCOMPARE(f.fake.requests().constLast().rawPath, QByteArray("/api/recordings/new1/process"));
    }

    // The WAV copy of a backup (hundreds of megabytes after two hours) is
    // written while the window keeps drawing.
    void theExportRunsOffTheInterfaceThread()
    {
        RecoveryFixture f;
        const auto m = leaveBackup(std::nullopt, 2, 10);
        f.scan();
        LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(500));
        // The delay is a static setting that would outlast this test. The guard puts it back even
        // when a check fails and returns early.
        const auto diskBack = qScopeGuard([] { LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(0)); });
        // recover() waits in an event loop, so an export on this thread would show as a stall of
        // about the 500 ms delay. The upload count at the end shows that the export really took
        // place within the measured time.
        const double stall = test::longestStallWhile([&] { f.recover(m.id); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(f.recovery->pending().isEmpty());
        QCOMPARE(requestsTo(f.fake, "POST", "/api/recordings/new1/upload").size(), 1);
    }

    // Listing the backups left behind, sizing their audio and deleting those
    // with none happen on a worker, and so does a dismissed one's deletion:
    // a slow disk does not hold the window, and the banner's list reads no file.
    void theBackupsOnDiskAreReadOffTheInterfaceThread()
    {
        RecoveryFixture f;
        const auto kept = leaveBackup(std::nullopt, 2, 10);
        // Has a manifest but an audio file of 0 bytes, so there is nothing to offer; the scan
        // deletes it instead of listing it.
        const auto empty = leaveBackup(std::nullopt, 0, 20);
        LocalRecordingBackup::setLookupDelay(std::chrono::milliseconds(500));
        const auto diskBack = qScopeGuard([] { LocalRecordingBackup::setLookupDelay(std::chrono::milliseconds(0)); });

        double stall = test::longestStallWhile([&] { f.scan(); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QCOMPARE(f.recovery->items().size(), 1);
        QCOMPARE(f.recovery->items().first().manifest.id, kept.id);
        QVERIFY(!QFile::exists(LocalRecordingBackup::manifestPath(empty.id)));

        QVariantList pending;
        // The lookup delay is still on, so this would stall if the list went to the disk. The 2 s
        // length it reports must have been kept from the scan.
        stall = test::longestStallWhile([&] { pending = f.recovery->pending(); });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().toMap().value("durationSeconds").toDouble(), 2.0);

        bool gone = false;
        // The wait for the file to vanish is inside the measured span, because the slow deletion
        // happens after dismiss has returned.
        stall = test::longestStallWhile([&] {
            f.recovery->dismiss(kept.id.toString(QUuid::WithoutBraces).toUpper());
            gone = QTest::qWaitFor([&] { return !QFile::exists(LocalRecordingBackup::pcmPath(kept.id)); }, 10000);
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(gone);
        QVERIFY(f.recovery->pending().isEmpty());
    }

    // The audio is emptied between the scan, which saw 1 s, and the recovery. The recovery must
    // look at the file again before it creates a recording, or the service would be left with an
    // empty one; the row goes without an error, as the user has nothing to retry.
    void emptiedAudioDropsTheItemSilently()
    {
        RecoveryFixture f;
        const auto m = leaveBackup(std::nullopt, 1, 10);
        f.scan();
        QFile(LocalRecordingBackup::pcmPath(m.id)).resize(0);
        f.recover(m.id);
        QVERIFY(f.recovery->pending().isEmpty());
        QVERIFY(f.recovery->recoveryError().isEmpty());
        QCOMPARE(f.fake.requestCount(), 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. It still provides the event
// loop that the network replies, timers and awaited tasks depend on.
QTEST_GUILESS_MAIN(TestBackupRecovery)
#include "tst_backuprecovery.moc"
