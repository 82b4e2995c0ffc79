// The quick recorder's phases from a start to ready or failed, with a
// scripted microphone, a private recordings folder and the fake service.
#include "library/LibraryModel.h"
#include "RecorderTestSupport.h"
#include "TestTime.h"
#include "library/RecordingListModel.h"
#include "../support/FailingDisk.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillet;
using namespace quillet::test;
using Phase = QuickRecorder::Phase;

class QuickRecorderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The level moves 20 times a second; the meter reads it from the
    // recorder, so the model's own change signal, heard by the tray and the
    // menus, stays quiet.
    void levelTicksDoNotChangeTheModel()
    {
        ModelRig rig;
        rig.record();
        QSignalSpy changed(rig.model.get(), &QuickRecorder::changed);
        QSignalSpy level(rig.model->recorder(), &AudioRecorder::levelChanged);
        for (int i = 0; i < 5; ++i) {
            rig.mic->feed(std::vector<float>(4410, 0.1f * float(i + 2)));
            rig.model->recorder()->timerTick();
        }
        QVERIFY(level.count() >= 1);
        QCOMPARE(changed.count(), 0);
    }

    void recordingFollowedToReady()
    {
        ModelRig rig;
        rig.signIn();
        rig.statuses({statusJson("bogus"), statusJson("transcribing"), statusJson("ready")});
        QSignalSpy reloads(rig.state.get(), &AppState::libraryRefreshTokenChanged);
        rig.record();
        QCoro::waitFor(rig.model->toggleRecording());

        QCOMPARE(rig.trace,
            (QStringList {"Ready", "Recording", "Uploading", "Processing queued", "Processing uploaded",
                "Processing transcribing", "Processing ready", "Done"}));
        const QString title = QStringLiteral("General — Mar 4, 9:07 AM");
        QCOMPARE(rig.model->resultTitle(), title);
        QCOMPARE(rig.model->resultRecordingId(), QStringLiteral("r1"));
        QCOMPARE(rig.notifications.posted, QStringList {"ready:r1:" + title});
        // Once after the upload, once per answered poll.
        QCOMPARE(reloads.size(), 4);
        QVERIFY(rig.files().isEmpty());
        const Request &create = rig.fake.requests().at(rig.calls().indexOf(QStringLiteral("POST /recordings")));
        QCOMPARE(create.json()[u"title"].toString(), title);
        QCOMPARE(create.json()[u"source_type"].toString(), QStringLiteral("menu_bar"));

        rig.model->openResult();
        QCOMPARE(rig.state->pendingRecordingToOpen(), QStringLiteral("r1"));
        // A toggle after the end starts over.
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Recording);
        rig.model->cancelRecording();
        QVERIFY2(
            QTest::qWaitFor([&] { return rig.files().isEmpty(); }, within(15000)), qPrintable(rig.files().join(u' ')));
    }

    void processingFailureIsShownAndAnnounced_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("with the service's message")
            << statusJson("failed", {{"error_message", "Audio was silent."}}) << QStringLiteral("Audio was silent.");
        QTest::newRow("without one") << statusJson("failed") << QStringLiteral("Processing failed.");
    }

    void processingFailureIsShownAndAnnounced()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, message);
        ModelRig rig;
        // A poll that fails on the way changes nothing and still counts.
        rig.fake.answerOnce("GET", QStringLiteral("/recordings/:id/status"), Reply::error(500, "oops"));
        rig.statuses({answer});
        rig.record();
        QCoro::waitFor(rig.model->stop());
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QCOMPARE(rig.model->failureMessage(), message);
        QVERIFY(!rig.model->hasLocalRecording());
        QCOMPARE(rig.notifications.posted, QStringList {"failed:r1:" + message});
        QCOMPARE(rig.statusPolls(), 2);
        rig.model->openResult();
        QVERIFY(rig.state->pendingRecordingToOpen().isEmpty());
    }

    void uploadFailureKeepsTheRecording_data()
    {
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("idKept");
        QTest::newRow("create refused") << QStringLiteral("/recordings") << false << false;
        QTest::newRow("upload dropped") << QStringLiteral("/recordings/:id/upload") << true << true;
    }

    void uploadFailureKeepsTheRecording()
    {
        QFETCH(QString, failingPath);
        QFETCH(bool, drop);
        QFETCH(bool, idKept);
        ModelRig rig;
        rig.fake.answer("POST", failingPath, drop ? Reply::drop() : Reply::error(403, "Recording quota reached."));
        rig.record();
        // Seven and a half seconds of it, a pause of two left out.
        rig.recorderClock = 3;
        rig.model->recorder()->timerTick();
        rig.model->togglePause();
        rig.recorderClock = 5;
        rig.model->recorder()->timerTick();
        rig.model->togglePause();
        rig.recorderClock = 9.5;
        rig.model->recorder()->timerTick();
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QVERIFY(rig.model->hasLocalRecording());
        if (!drop)
            QCOMPARE(rig.model->failureMessage(), QStringLiteral("Recording quota reached."));
        QVERIFY(!rig.model->failureMessage().isEmpty());
        QCOMPARE(rig.files().size(), 2);
        const QList<PendingUpload> kept = rig.store().loadAll();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().recordingID.has_value(), idKept);
        QVERIFY(!kept.first().attemptCount);
        QCOMPARE(kept.first().durationSeconds, 7.5);
        if (idKept)
            QCOMPARE(rig.fake.requests().at(1).parts.value(1).body, QByteArray("7.5"));
        // The popover and the main window tell of it: no notification.
        QVERIFY(rig.notifications.posted.isEmpty());

        // Neither a cancel after the stop nor starting over deletes anything; the retrier gets it.
        rig.model->cancelRecording();
        QCOMPARE(rig.files().size(), 2);
        rig.model->resetToReady();
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QCOMPARE(rig.files().size(), 2);
    }

    // A disk that fails mid-recording ends it with the disk's reason, told
    // where the user is (a notification, and the main window's banners) and
    // not only in the tray's panel; the audio it took is kept, whole and
    // playable, and goes up in the same session.
    void writeFailureEndsTheRecordingAndKeepsItsAudio()
    {
        ModelRig rig;
        rig.signIn();
        rig.fake.clearRequests();
        // What the service receives is what the disk kept.
        QByteArray uploadedAudio;
        rig.fake.route("POST", QStringLiteral("/recordings/:id/upload"), [&](const Request &r) {
            uploadedAudio = r.parts.value(0).body;
            return Reply::json(200, recordingJson("r1"));
        });
        rig.makeWriter = [](const QString &path, QString *error) -> std::unique_ptr<platform::AacFileWriter> {
            auto writer = platform::AacFileWriter::create(path, error);
            return writer ? std::make_unique<FailingWriter>(std::move(writer), 44100, ENOSPC) : nullptr;
        };
        rig.record();
        for (int i = 0; i < 20; ++i) {
            rig.mic->feed(std::vector<float>(4410, 0.25f));
            rig.model->recorder()->timerTick();
        }
        const QString diskFull = QStringLiteral("Quillet couldn't write the recording: the disk is full.");
        QTRY_COMPARE(rig.model->phase(), Phase::Failed);
        QCOMPARE(rig.model->failureMessage(), diskFull);
        QVERIFY(rig.model->hasLocalRecording());
        QCOMPARE(rig.trace, (QStringList {"Ready", "Recording", "Uploading", "Failed"}));
        QCOMPARE(rig.notifications.posted, QStringList {"notWritten:" + diskFull + ":kept"});
        QCOMPARE(rig.model->uploadNoticeTitle(), diskFull);

        // The part kept goes up now, and the notice says so.
        QTRY_VERIFY_WITH_TIMEOUT(rig.files().isEmpty(), 10000);
        QCOMPARE(rig.calls(),
            (QStringList {"POST /recordings", "POST /recordings/r1/upload", "POST /recordings/r1/process"}));
        QTRY_COMPARE(rig.model->uploadNoticeText(), QStringLiteral("What was recorded until then has been uploaded."));
        QCOMPARE(rig.model->uploadNoticeTitle(), diskFull);
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QTemporaryDir received;
        const QString copy = received.filePath(QStringLiteral("received.m4a"));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(uploadedAudio);
        file.close();
        const auto decoded = decodeWithTheAppsDecoder(copy);
        QVERIFY2(decoded.ok, qPrintable(decoded.error));
        QVERIFY2(std::abs(decoded.seconds - 1.0) < 0.05, qPrintable(QString::number(decoded.seconds)));
        rig.model->dismissUploadNotice();

        // A disk that failed before any audio reached it leaves nothing to keep.
        rig.model->resetToReady();
        rig.makeWriter = [](const QString &path, QString *error) -> std::unique_ptr<platform::AacFileWriter> {
            auto writer = platform::AacFileWriter::create(path, error);
            return writer ? std::make_unique<FailingWriter>(std::move(writer), 0, ENOSPC) : nullptr;
        };
        QCoro::waitFor(rig.model->start());
        rig.mic->feed(std::vector<float>(4410, 0.25f));
        rig.model->recorder()->timerTick();
        QTRY_COMPARE(rig.model->phase(), Phase::Failed);
        QCOMPARE(rig.model->failureMessage(), diskFull);
        QVERIFY(!rig.model->hasLocalRecording());
        QCOMPARE(rig.notifications.posted.constLast(), "notWritten:" + diskFull + ":lost");
        QCOMPARE(rig.model->uploadNoticeTitle(), diskFull);
        QCOMPARE(rig.model->uploadNoticeText(), QStringLiteral("Nothing of the recording could be saved."));
        QVERIFY(rig.files().isEmpty());
        QCOMPARE(rig.calls().size(), 3);
    }

    // An upload that fails (the service's error, an early refusal of the
    // file, a connection reset while the audio goes, a service that stops
    // answering until the connection is given up) is told in the main window,
    // with the reason, and by no notification; the library lists the
    // recording as waiting for its audio; and the kept audio is tried again
    // in the same session once the retrier's first back-off is over.
    void failedUploadIsAnnouncedAndTriedAgainInTheSession_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        const QString unreachable = QStringLiteral("Couldn't reach the server. Check your connection and try again.");
        QTest::newRow("answered 500") << QStringLiteral("500") << QStringLiteral("Storage is unavailable.");
        QTest::newRow("reset mid-body") << QStringLiteral("reset") << unreachable;
        QTest::newRow("stalled") << QStringLiteral("stall") << unreachable;
    }

    void failedUploadIsAnnouncedAndTriedAgainInTheSession()
    {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        ModelRig rig;
        rig.signIn();
        // A retry waits a thousandth of its back-off, on the fixture's clock.
        rig.queue->setRetryTimeScale(0.001);
        const QString uploadPath = QStringLiteral("/recordings/:id/upload");
        if (failure == u"500")
            rig.fake.answer("POST", uploadPath, Reply::error(500, reason));
        else if (failure == u"reset")
            rig.fake.setEarlyReply(std::pair {qint64(4096), Reply::drop()});
        else
            rig.fake.answer("POST", uploadPath, Reply::stall());
        rig.fake.answer("GET", QStringLiteral("/recordings"),
            Reply::json(200, QJsonObject {{"items", QJsonArray {recordingJson("r1")}}, {"total", 1}}));
        rig.fake.answer("GET", QStringLiteral("/folders"), Reply::json(200, QJsonArray {}));
        const auto uploads = [&] { return rig.calls().count(QStringLiteral("POST /recordings/r1/upload")); };
        rig.record();
        rig.feed();
        rig.feed();

        auto stopping = rig.model->stop();
        if (failure == u"stall") {
            // A press while the service keeps the upload waiting does
            // nothing. The connection is given up in the end (the client's
            // own limits would take minutes; here the service hangs up).
            QVERIFY(QTest::qWaitFor([&] { return uploads() == 1; }));
            QCoro::waitFor(rig.model->toggleRecording());
            QCOMPARE(rig.model->phase(), Phase::Uploading);
            rig.fake.stopListening();
            QVERIFY(rig.fake.resume());
        }
        QCoro::waitFor(std::move(stopping));
        QCOMPARE(uploads(), 1);
        const QString title = QStringLiteral("General — Mar 4, 9:07 AM");
        QVERIFY(rig.notifications.posted.isEmpty());
        QCOMPARE(rig.model->uploadNoticeTitle(), QStringLiteral("Couldn’t upload “%1”").arg(title));
        QCOMPARE(rig.model->uploadNoticeText(),
            reason + QStringLiteral(" It’s saved on this computer and will be uploaded again automatically."));
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QCOMPARE(rig.model->failureMessage(), reason);
        QVERIFY(rig.model->hasLocalRecording());

        // The service holds the recording without its audio: listed as waiting, not processing.
        QCOMPARE(rig.state->recordingsWaitingToUpload(), QStringList {QStringLiteral("r1")});
        LibraryModel library;
        library.setAppState(rig.state.get());
        QCoro::waitFor(library.load());
        QCOMPARE(library.count(), 1);
        const QModelIndex row = library.rows()->index(0);
        QCOMPARE(row.data(RecordingListModel::StatusRole).toString(), QStringLiteral("waitingToUpload"));
        QVERIFY(row.data(RecordingListModel::AccessibleLabelRole).toString().endsWith(u", Waiting to upload"));

        // Not tried again before the back-off of a first failure is over; then by itself.
        // (The shrunk timer's rounds look at the kept files off this thread: between a
        // round and the next, the timer is not running.)
        QTRY_COMPARE(rig.queue->nextRetryAt(), std::optional(rig.now.addSecs(30)));
        rig.fake.setEarlyReply(std::nullopt);
        rig.fake.answer("POST", uploadPath, Reply::json(200, recordingJson("r1")));
        QTest::qWait(200); // many rounds of the shrunk timer, none of them due
        QCOMPARE(uploads(), 1);
        rig.now = rig.now.addSecs(30);
        // The record goes (on a worker) before the upload is announced as done.
        QTRY_VERIFY_WITH_TIMEOUT(rig.files().isEmpty(), 10000);
        QTRY_VERIFY(rig.model->uploadNoticeTitle().isEmpty());
        QCOMPARE(uploads(), 2);
        QCOMPARE(rig.calls().count(QStringLiteral("POST /recordings")), 1);
        QCOMPARE(rig.calls().count(QStringLiteral("POST /recordings/r1/process")), 1);
        QVERIFY(rig.state->recordingsWaitingToUpload().isEmpty());
        QCOMPARE(row.data(RecordingListModel::StatusRole).toString(), QStringLiteral("uploaded"));
        QVERIFY(rig.notifications.posted.isEmpty());
        QVERIFY(!rig.queue->nextRetryAt());
    }

    // A failed upload whose record the disk would not take (full): the audio
    // is on this computer, but nothing in this session knows to try it
    // again. The user is told when it goes up: at the next launch, which
    // adopts it as a recording without a record.
    void aRecordNotWrittenIsNotPromisedARetryInTheSession()
    {
        ModelRig rig;
        rig.signIn();
        const QString reason = QStringLiteral("Storage is unavailable.");
        rig.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::error(500, reason));
        rig.record();
        // A folder where the record goes: writing it fails as on a full disk.
        const QString audio = rig.model->recorder()->currentFile();
        const QString record = PendingUploadStore::recordPathFor(audio);
        QVERIFY(QDir().mkdir(record));
        QCoro::waitFor(rig.model->stop());
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QCOMPARE(rig.model->failureMessage(), reason);
        QCOMPARE(rig.model->uploadNoticeText(),
            reason + QStringLiteral(" It’s saved on this computer and will be uploaded when Quillet next starts."));
        QVERIFY(QFile::exists(audio));

        // The next launch, on a disk with room again.
        QVERIFY(QDir().rmdir(record));
        QFile file(audio);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
        file.close();
        rig.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("r1")));
        PendingUploadQueue next(PendingUploadStore(rig.folder), rig.state->api(), nullptr);
        QCoro::waitFor(next.retryAll());
        QCOMPARE(rig.calls().count(QStringLiteral("POST /recordings/r1/upload")), 2);
        QVERIFY(rig.files().isEmpty());
    }

    // A file larger than the plan allows is refused, early or after the whole
    // body, on every try: the refusal is final. The user is told why, and that
    // the recording stays on this computer without being uploaded again by
    // itself; no retry is made.
    void sizeRefusalIsFinal_data()
    {
        QTest::addColumn<bool>("early");
        QTest::newRow("refused before the body is out") << true;
        QTest::newRow("refused after the whole body") << false;
    }

    void sizeRefusalIsFinal()
    {
        QFETCH(bool, early);
        ModelRig rig;
        rig.signIn();
        rig.queue->setRetryTimeScale(0.001);
        if (early)
            rig.fake.setEarlyReply(std::pair {qint64(4096), Reply::empty(413)});
        else
            rig.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::empty(413));
        rig.fake.answer("GET", QStringLiteral("/recordings"),
            Reply::json(200, QJsonObject {{"items", QJsonArray {recordingJson("r1")}}, {"total", 1}}));
        rig.fake.answer("GET", QStringLiteral("/folders"), Reply::json(200, QJsonArray {}));
        rig.record();
        rig.feed();
        rig.feed();
        QCoro::waitFor(rig.model->stop());

        const QString reason = QStringLiteral("That file is larger than your plan allows.");
        const QString title = QStringLiteral("General — Mar 4, 9:07 AM");
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QCOMPARE(rig.model->failureMessage(), reason);
        // The popover promises no retry.
        QVERIFY(!rig.model->hasLocalRecording());
        QCOMPARE(rig.notifications.posted, QStringList {"refused:" + title + u':' + reason});
        QCOMPARE(rig.model->uploadNoticeTitle(), QStringLiteral("Couldn’t upload “%1”").arg(title));
        QCOMPARE(rig.model->uploadNoticeText(),
            reason + QStringLiteral(" It’s still saved on this computer, but won’t be uploaded again automatically."));
        // Kept, given up: no pass of this session or the next tries it again.
        QCOMPARE(rig.files().size(), 2);
        const auto kept = rig.store().loadAll();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().attemptCount, std::optional<qint64>(PendingUploadQueue::attemptLimit));
        QCOMPARE(kept.first().recordingID, std::optional<QString>(QStringLiteral("r1")));
        QVERIFY(!rig.queue->nextRetryAt());
        // The library lists it as not uploaded, not as waiting to upload.
        QTRY_COMPARE(rig.state->recordingsNotUploaded(), QStringList {QStringLiteral("r1")});
        QVERIFY(rig.state->recordingsWaitingToUpload().isEmpty());
        LibraryModel library;
        library.setAppState(rig.state.get());
        QCoro::waitFor(library.load());
        const QModelIndex row = library.rows()->index(0);
        QCOMPARE(row.data(RecordingListModel::StatusRole).toString(), QStringLiteral("notUploaded"));
        QVERIFY(row.data(RecordingListModel::AccessibleLabelRole).toString().endsWith(u", Not uploaded"));
        rig.fake.setEarlyReply(std::nullopt);
        rig.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("r1")));
        rig.now = rig.now.addDays(1);
        QCoro::waitFor(rig.queue->retryAll());
        QCOMPARE(rig.calls().count(QStringLiteral("POST /recordings/r1/upload")), 1);
        QCOMPARE(rig.files().size(), 2);
    }

    // A press while the stopped recording's file is completed, while it
    // uploads or while its processing is followed does nothing, and is not
    // remembered: the recording ends as it would have.
    void toggleWhileTheLastRecordingIsFinishingDoesNothing_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("while its file is completed") << QStringLiteral("completing");
        QTest::newRow("while it uploads") << QStringLiteral("uploading");
        QTest::newRow("while it is processed") << QStringLiteral("processing");
    }

    void toggleWhileTheLastRecordingIsFinishingDoesNothing()
    {
        QFETCH(QString, during);
        using namespace std::chrono_literals;
        ModelRig rig;
        rig.signIn();
        // The upload and the first status answer take long enough for a press to come meanwhile.
        rig.fake.answerOnce(
            "POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("r1")).after(400ms));
        rig.fake.answerOnce(
            "GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("transcribing")).after(400ms));
        rig.fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("ready")));
        rig.record();
        // The file is completed on a worker; one done before the recorder
        // looks would leave no moment to press in.
        rig.mic->stopDelay = 300ms;

        auto first = rig.model->toggleRecording();
        Phase pressedIn = Phase::Uploading;
        if (during == u"completing") {
            QCOMPARE(rig.model->recorder()->state(), AudioRecorder::State::Stopping);
        } else if (during == u"uploading") {
            QVERIFY(
                QTest::qWaitFor([&] { return rig.calls().contains(QStringLiteral("POST /recordings/r1/upload")); }));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return rig.model->phase() == Phase::Processing; }));
            pressedIn = Phase::Processing;
        }
        QCOMPARE(rig.model->phase(), pressedIn);
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), pressedIn);

        QCoro::waitFor(std::move(first));
        QCOMPARE(rig.model->phase(), Phase::Done);
        QCOMPARE(rig.model->resultRecordingId(), QStringLiteral("r1"));
        QCOMPARE(rig.model->recorder()->state(), AudioRecorder::State::Finished);
        QCOMPARE(rig.trace,
            (QStringList {"Ready", "Recording", "Uploading", "Processing queued", "Processing transcribing",
                "Processing ready", "Done"}));
        QCOMPARE(rig.calls().count(QStringLiteral("POST /recordings")), 1);
        QCOMPARE(rig.notifications.posted, QStringList {"ready:r1:General — Mar 4, 9:07 AM"});
    }

    // The hot key, the Record menu and the popover's button record whatever
    // the sign-in: nobody signed in, or the session still being restored.
    // The audio is kept and goes up, once, when someone signs in.
    void toggleRecordsWhateverTheSignIn_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("signed out") << true;
        QTest::newRow("session being restored") << false;
    }

    void toggleRecordsWhateverTheSignIn()
    {
        QFETCH(bool, restored);
        ModelRig rig;
        rig.state->api().setToken(std::nullopt);
        if (restored)
            QCoro::waitFor(rig.state->restoreSession()); // no stored token
        QCOMPARE(rig.state->authState(), restored ? AppState::AuthState::SignedOut : AppState::AuthState::Loading);
        rig.fake.route("POST", QStringLiteral("/recordings"), [](const Request &r) {
            return r.hasHeader("Authorization") ? Reply::json(201, recordingJson(QStringLiteral("r1")))
                                                : Reply::error(401, QStringLiteral("Not authenticated"));
        });
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Recording);
        rig.feed();
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QVERIFY(rig.model->hasLocalRecording());
        QCOMPARE(rig.files().size(), 2);
        QCOMPARE(rig.calls(), QStringList {"POST /recordings"});

        rig.signIn();
        rig.now = rig.now.addSecs(30); // past the first failure's back-off
        QCoro::waitFor(rig.queue->retryAll());
        QVERIFY(rig.files().isEmpty());
        QCOMPARE(rig.calls().count(QStringLiteral("POST /recordings/r1/upload")), 1);
        QCOMPARE(rig.calls().count(QStringLiteral("POST /recordings")), 2);
    }

    // After its last poll the recorder no longer follows the recording: it is
    // ready for the next one, and the library shows how this one ends.
    void pollingGivesUpAfterTheLimit()
    {
        ModelRig rig;
        rig.signIn();
        rig.statuses({statusJson("summarizing")});
        rig.record();
        QCoro::waitFor(rig.model->stop());
        QCOMPARE(rig.statusPolls(), QuickRecorderModel::maxPolls);
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QCOMPARE(rig.model->elapsed(), 0.0);
        QCOMPARE(rig.notifications.posted, QStringList {"slow:r1:General — Mar 4, 9:07 AM"});
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Recording);
        rig.model->cancelRecording();
    }

    // "New recording" and cancel end the processing poll: the recorder is
    // ready at once, and the recording is neither followed nor announced.
    void resetAndCancelEndTheProcessingPoll_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("reset") << false;
        QTest::newRow("cancel") << true;
    }

    void resetAndCancelEndTheProcessingPoll()
    {
        QFETCH(bool, cancel);
        ModelRig rig;
        rig.statuses({statusJson("queued"), statusJson("queued"), statusJson("ready")});
        rig.record();
        auto stopping = rig.model->stop();
        QVERIFY(rig.fake.waitForRequests(4));
        QCOMPARE(rig.model->phase(), Phase::Processing);
        if (cancel)
            rig.model->cancelRecording();
        else
            rig.model->resetToReady();
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QCoro::waitFor(std::move(stopping));
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QCOMPARE(rig.model->recorder()->state(), AudioRecorder::State::Idle);
        QCOMPARE(rig.statusPolls(), 1);
        QVERIFY(rig.notifications.posted.isEmpty());
        QVERIFY(rig.files().isEmpty());
    }

    void titles_data()
    {
        QTest::addColumn<std::optional<QString>>("override");
        QTest::addColumn<QString>("useCase");
        QTest::addColumn<QString>("title");
        QTest::newRow("generated") << std::optional<QString>() << "general"
                                   << "General — Mar 4, 9:07 AM";
        QTest::newRow("use case at stop") << std::optional<QString>() << "voice_idea"
                                          << "Voice Idea — Mar 4, 9:07 AM";
        QTest::newRow("override trimmed") << std::optional<QString>(" Weekly sync \n") << "meeting"
                                          << "Weekly sync";
        QTest::newRow("blank override") << std::optional<QString>("   ") << "meeting"
                                        << "Meeting — Mar 4, 9:07 AM";
    }

    void titles()
    {
        QFETCH(std::optional<QString>, override);
        QFETCH(QString, useCase);
        QFETCH(QString, title);
        ModelRig rig;
        rig.model->setPendingTitleOverride(override);
        rig.model->setSelectedUseCaseWire(useCase);
        QCOMPARE(rig.model->makeTitle(), title);
        // The override serves one recording only.
        QVERIFY(!rig.model->pendingTitleOverride());
        QVERIFY(rig.model->makeTitle().endsWith(QStringLiteral("Mar 4, 9:07 AM")));
    }

    void stopWithoutAFile()
    {
        ModelRig rig;
        QCoro::waitFor(rig.model->stop());
        QCOMPARE(rig.model->phase(), Phase::Ready);
        rig.model->showDemoRecording();
        QCoro::waitFor(rig.model->stop());
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QCOMPARE(rig.model->failureMessage(), QStringLiteral("Nothing was recorded."));
        QVERIFY(!rig.model->hasLocalRecording());
        QVERIFY(rig.files().isEmpty());
        QCOMPARE(rig.fake.requestCount(), 0);
    }

    void quitKeepsTheRecordingForTheNextLaunch()
    {
        ModelRig rig;
        QVERIFY(!rig.model->prepareForQuit());
        QVERIFY(rig.files().isEmpty());
        rig.record();
        const auto kept = rig.model->prepareForQuit();
        QVERIFY(kept);
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QCOMPARE(rig.files().size(), 2);
        QCOMPARE(rig.store().loadAll().first().audioFilename, kept->audioFilename);
        QCOMPARE(rig.fake.requestCount(), 0);

        // The next launch's pass uploads it.
        rig.statuses({statusJson("ready")});
        QCoro::waitFor(rig.queue->retryAll());
        QVERIFY(rig.files().isEmpty());
        QCOMPARE(rig.fake.requestCount(), 3);
    }

    void refusedMicrophone()
    {
        ModelRig rig;
        rig.signIn();
        rig.access = false;
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QVERIFY(rig.model->micDenied());
        rig.access = true;
        // A microphone that cannot be opened fails the start; nothing is kept.
        rig.refuseMicrophone = true;
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Failed);
        QVERIFY(!rig.model->micDenied());
        QCOMPARE(rig.model->failureMessage(), rig.model->recorder()->errorMessage());
        QVERIFY(!rig.model->failureMessage().isEmpty());
        QVERIFY(!rig.model->hasLocalRecording());
        rig.refuseMicrophone = false;
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(rig.model->phase(), Phase::Recording);
        rig.model->togglePause();
        QVERIFY(rig.model->isPaused());
        rig.model->togglePause();
        QVERIFY(!rig.model->isPaused());
        rig.model->cancel();
        QCOMPARE(rig.model->phase(), Phase::Ready);
        QVERIFY2(
            QTest::qWaitFor([&] { return rig.files().isEmpty(); }, within(15000)), qPrintable(rig.files().join(u' ')));
    }
};

QTEST_GUILESS_MAIN(QuickRecorderTest)
#include "tst_quick_recorder.moc"
