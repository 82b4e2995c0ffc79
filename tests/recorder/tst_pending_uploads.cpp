// The record files beside kept audio, and the queue that uploads them, against
// the fake service.
#include "app/LaunchSequence.h"
#include "RecorderTestSupport.h"
#include "../support/StallWatch.h"

#include "platform/MediaLibrary.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace quillet;
using namespace quillet::test;

Q_DECLARE_METATYPE(quillet::test::Reply)

namespace {

const QString kName = QStringLiteral("0B6E5F9A-5C1D-4F7E-9D51-2B7C8A6E4F10.m4a");
const QString kRecordName = QStringLiteral("0B6E5F9A-5C1D-4F7E-9D51-2B7C8A6E4F10.json");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

/// Three seconds of tone as the recorder writes it (fragments of about a
/// second), cut off by `cutBytes` as a killed process leaves it; or a plain file.
QByteArray recordedAudio(const QString &folder, bool fragmented, int cutBytes)
{
    const QString path = folder + QStringLiteral("/made.m4a");
    QStringList args {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "1",
        "-ar", "44100", "-c:a", "aac", "-y"};
    if (fragmented)
        args << "-movflags"
             << "empty_moov+default_base_moof"
             << "-frag_duration"
             << "1000000";
    args << path;
    if (QProcess::execute(QStringLiteral("ffmpeg"), args) != 0)
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    f.close();
    f.remove();
    return bytes.left(bytes.size() - cutBytes);
}

/// The service's side of the recordings a test's queue creates: a POST makes
/// one (its answer dropped while `dropCreates` says so, the recording made all
/// the same), the audio upload gives it a length, and GET lists them newest first.
struct CreatedRecordings
{
    QList<QJsonObject> made;
    int dropCreates = 0;

    void serve(UploadFixture &f)
    {
        f.fake.route("POST", QStringLiteral("/recordings"), [this, &f](const Request &r) {
            QJsonObject recording = recordingJson(QStringLiteral("r%1").arg(made.size() + 1));
            recording[u"title"] = r.json()[u"title"].toString();
            recording[u"source_type"] = r.json()[u"source_type"].toString();
            recording[u"duration_seconds"] = 0.0;
            recording[u"created_at"] = f.now.toString(Qt::ISODate);
            made.append(recording);
            if (dropCreates > 0) {
                --dropCreates;
                return Reply::drop();
            }
            return Reply::json(201, recording);
        });
        f.fake.route("POST", QStringLiteral("/recordings/:id/upload"), [this](const Request &r) {
            for (QJsonObject &recording : made) {
                if (recording[u"id"].toString() == r.params.value(QStringLiteral("id")))
                    recording[u"duration_seconds"] = 12.5;
            }
            return Reply::json(200, recordingJson(r.params.value(QStringLiteral("id"))));
        });
        f.fake.route("GET", QStringLiteral("/recordings"), [this](const Request &) {
            QJsonArray items;
            for (auto it = made.crbegin(); it != made.crend(); ++it)
                items.append(*it);
            return Reply::json(200, QJsonObject {{"items", items}, {"total", items.size()}});
        });
    }
    /// Adds a recording the service holds already.
    void add(const QString &title, const QString &source, double duration, const QDateTime &createdAt)
    {
        QJsonObject recording = recordingJson(QStringLiteral("r%1").arg(made.size() + 1));
        recording[u"title"] = title;
        recording[u"source_type"] = source;
        recording[u"duration_seconds"] = duration;
        recording[u"created_at"] = createdAt.toString(Qt::ISODate);
        made.append(recording);
    }
};

} // namespace

class PendingUploadsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordRoundTripsWithOptionalsLeftOut()
    {
        UploadFixture f;
        const PendingUpload bare = f.keep(kName, QDateTime::fromMSecsSinceEpoch(1772615220250, Qt::UTC));
        QFile file(f.folder + u'/' + kRecordName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QJsonObject written = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(written.keys().size(), 5);
        // Seconds since 2001-01-01 UTC, fraction kept.
        QCOMPARE(written.value(u"createdAt").toDouble(), 794308020.25);
        QVERIFY(bytes.startsWith("{\"audioFilename\":"));
        QCOMPARE(f.store().load(kName), bare);

        PendingUpload full = bare;
        full.recordingID = QStringLiteral("r9");
        full.attemptCount = 3;
        full.lastAttemptAt = f.now;
        QVERIFY(f.store().save(full));
        QCOMPARE(f.store().load(kName), full);
    }

    void unreadableRecordsLoseNoAudio_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("warning");
        const QByteArray base = "\"audioFilename\":\"" + kName.toUtf8()
            + "\",\"title\":\"T\",\"useCaseRaw\":\"general\",\"durationSeconds\":3.5,\"createdAt\":1.0";
        QTest::newRow("null optionals read as absent")
            << "{" + base + ",\"attemptCount\":null,\"recordingID\":null}" << true << QString();
        QTest::newRow("title missing") << QByteArray("{\"audioFilename\":\"" + kName.toUtf8()
            + "\",\"useCaseRaw\":\"general\",\"durationSeconds\":3.5,\"createdAt\":1}")
                                       << false << QStringLiteral("title: missing required member");
        QTest::newRow("truncated") << "{" + base.left(40) << false << QString();
        QTest::newRow("not an object") << QByteArray("[1,2]") << false << QString();
        QTest::newRow("count not an integer")
            << "{" + base + ",\"attemptCount\":1.5}" << false << QStringLiteral("attemptCount: expected an integer");
        QTest::newRow("date as text") << QByteArray("{\"audioFilename\":\"" + kName.toUtf8()
            + "\",\"title\":\"T\",\"useCaseRaw\":\"general\","
              "\"durationSeconds\":3.5,\"createdAt\":\"2024-01-01\"}")
                                      << false << QStringLiteral("createdAt: expected a number");
        QTest::newRow("names a path outside the folder")
            << QByteArray("{\"audioFilename\":\"../../.bashrc\",\"title\":\"T\",\"useCaseRaw\":\"general\","
                          "\"durationSeconds\":3.5,\"createdAt\":1}")
            << false << QStringLiteral("names another file");
        QTest::newRow("names another file of the folder")
            << QByteArray("{\"audioFilename\":\"other.m4a\",\"title\":\"T\",\"useCaseRaw\":\"general\","
                          "\"durationSeconds\":3.5,\"createdAt\":1}")
            << false << QStringLiteral("names another file");
    }

    void unreadableRecordsLoseNoAudio()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, readable);
        QFETCH(QString, warning);
        UploadFixture f;
        QDir().mkpath(f.folder);
        // A recording an earlier run stopped.
        const QString audio = f.folder + u'/' + kName;
        writeFile(audio, recordedAudio(f.dir.path(), false, 0));
        QFile file(audio);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        writeFile(f.folder + u'/' + kRecordName, record);
        if (!readable)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("skipped .*") + QRegularExpression::escape(warning)));
        const QList<PendingUpload> all = f.store().loadAll();
        QCOMPARE(all.size(), readable ? 1 : 0);
        if (readable) {
            QVERIFY(!all.first().recordingID);
            QVERIFY(!all.first().attemptCount);
            f.fake.answer("POST", QStringLiteral("/recordings"), Reply::error(500, "down"));
            QCoro::waitFor(f.queue->retryAll());
            QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
            return;
        }

        // The audio of a record that cannot be read is not left without a
        // word: it is adopted as a recording without a record is, its
        // record made anew, and it goes up.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("skipped .*")));
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(
            f.calls(), (QStringList {"POST /recordings", "POST /recordings/r1/upload", "POST /recordings/r1/process"}));
        QVERIFY(f.fake.requests().first().json()[u"title"].toString().startsWith(QStringLiteral("General — ")));
        QVERIFY(f.files().isEmpty());
    }

    void listingOrderAndFilter()
    {
        UploadFixture f;
        const QDateTime t = f.now.addDays(-1);
        f.keep(QStringLiteral("c.m4a"), t.addSecs(20));
        f.keep(QStringLiteral("a.m4a"), t.addSecs(10));
        f.keep(QStringLiteral("b.m4a"), t.addSecs(30));
        // Capitals, other files, a record without audio and audio without a record: none listed.
        writeFile(f.folder + QStringLiteral("/LOUD.M4A"), "x");
        writeFile(f.folder + QStringLiteral("/LOUD.json"), f.store().load(QStringLiteral("a.m4a"))->encode());
        writeFile(f.folder + QStringLiteral("/lonely.json"), "{}");
        writeFile(f.folder + QStringLiteral("/killed.m4a"), "fragments");
        QStringList names;
        for (const PendingUpload &p : f.store().loadAll())
            names << p.audioFilename;
        QCOMPARE(names, (QStringList {"a.m4a", "c.m4a", "b.m4a"}));

        PendingUploadStore missing(f.dir.filePath(QStringLiteral("nowhere/deeper")));
        QVERIFY(missing.loadAll().isEmpty());
    }

    void removalStaysInTheFolder()
    {
        UploadFixture f;
        f.keep(kName);
        writeFile(f.dir.filePath(QStringLiteral("outside.m4a")), "keep me");
        writeFile(f.dir.filePath(QStringLiteral("outside.json")), "keep me");
        for (const QString &hostile : {QStringLiteral("../outside.m4a"), QStringLiteral("/etc/passwd"),
                 QStringLiteral(".."), QStringLiteral("")}) {
            QTest::ignoreMessage(QtWarningMsg, "refused to delete a name that is not a bare file name");
            f.store().removeNamed(hostile);
        }
        QVERIFY(QFile::exists(f.dir.filePath(QStringLiteral("outside.m4a"))));
        QTest::ignoreMessage(QtWarningMsg, "refused to write a record for a name that is not a bare audio file name");
        QVERIFY(!f.store().save(PendingUpload {
            QStringLiteral("../outside.m4a"), {}, QStringLiteral("T"), QStringLiteral("general"), 1, f.now, {}, {}}));
        QCOMPARE(QFile(f.dir.filePath(QStringLiteral("outside.json"))).size(), 7);

        // Audio never given a record goes quietly.
        writeFile(f.folder + QStringLiteral("/solo.m4a"), "x");
        f.store().removeAudio(f.folder + QStringLiteral("/solo.m4a"));
        f.store().removeNamed(kName);
        QVERIFY(f.files().isEmpty());
    }

    void uploadCreatesUploadsProcessesAndDeletes()
    {
        UploadFixture f;
        const PendingUpload entry = f.keep(kName);
        QVERIFY(!failureOf(f.queue->upload(entry, f.store().pathOf(kName))));
        QCOMPARE(
            f.calls(), (QStringList {"POST /recordings", "POST /recordings/r1/upload", "POST /recordings/r1/process"}));
        const QJsonObject body = f.fake.requests().first().json().toObject();
        QCOMPARE(
            body, (QJsonObject {{"title", entry.title}, {"use_case_type", "general"}, {"source_type", "menu_bar"}}));
        const Request &upload = f.fake.requests().at(1);
        QCOMPARE(upload.parts.size(), 2);
        QCOMPARE(upload.parts.at(0).fileName, std::optional<QByteArray>(kName.toUtf8()));
        QCOMPARE(upload.parts.at(1).body, QByteArray("12.5"));
        QVERIFY(f.files().isEmpty());
        QVERIFY(f.notifications.posted.isEmpty());
    }

    void failedUploadKeepsEverythingWithTheNewId_data()
    {
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<bool>("idKept");
        QTest::newRow("create refused") << QStringLiteral("/recordings") << false;
        QTest::newRow("audio upload dropped") << QStringLiteral("/recordings/:id/upload") << true;
        QTest::newRow("process refused") << QStringLiteral("/recordings/:id/process") << true;
    }

    void failedUploadKeepsEverythingWithTheNewId()
    {
        QFETCH(QString, failingPath);
        QFETCH(bool, idKept);
        UploadFixture f;
        f.fake.answer("POST", failingPath,
            failingPath.endsWith(u"upload") ? Reply::drop() : Reply::error(503, "Service unavailable"));
        const PendingUpload entry = f.keep(kName);
        QVERIFY(failureOf(f.queue->upload(entry, f.store().pathOf(kName))));
        QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
        const auto kept = f.store().load(kName);
        QCOMPARE(kept->recordingID, idKept ? std::optional<QString>(QStringLiteral("r1")) : std::nullopt);
        // The first upload is not a retry.
        QVERIFY(!kept->attemptCount);

        // The next try reuses the recording instead of creating a second one.
        f.fake.clearRoutes();
        f.fake.clearRequests();
        f.fake.answer("POST", QStringLiteral("/recordings"), Reply::json(201, recordingJson("r2")));
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("r1")));
        f.fake.answer("POST", QStringLiteral("/recordings/:id/process"), Reply::json(200, recordingJson("r1")));
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(f.calls().contains(QStringLiteral("POST /recordings")), !idKept);
        QVERIFY(f.files().isEmpty());
    }

    // A retry of a recording the service knows asks it nothing first: the
    // audio goes again to the same recording, processing is asked for, and
    // the entry is deleted once that request succeeds. Only a failure the
    // service answered counts as an attempt; a lost answer does not.
    void retrySendsTheAudioAgainToTheSameRecording_data()
    {
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<Reply>("failure");
        QTest::addColumn<bool>("counted");
        QTest::newRow("upload's answer lost") << QStringLiteral("/recordings/:id/upload") << Reply::drop() << false;
        QTest::newRow("processing refused")
            << QStringLiteral("/recordings/:id/process") << Reply::error(500, "Processing failed.") << true;
        QTest::newRow("processing's answer lost")
            << QStringLiteral("/recordings/:id/process") << Reply::drop() << false;
    }

    void retrySendsTheAudioAgainToTheSameRecording()
    {
        QFETCH(QString, failingPath);
        QFETCH(Reply, failure);
        QFETCH(bool, counted);
        UploadFixture f;
        f.keep(kName, {}, {}, {}, QStringLiteral("r1"));
        f.fake.answerOnce("POST", failingPath, failure);
        const QStringList again {
            QStringLiteral("POST /recordings/r1/upload"), QStringLiteral("POST /recordings/r1/process")};
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(f.calls(), failingPath.endsWith(u"upload") ? again.mid(0, 1) : again);
        QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
        QCOMPARE(f.store().load(kName)->attemptCount, counted ? std::optional<qint64>(1) : std::nullopt);
        QCOMPARE(f.store().load(kName)->recordingID, std::optional<QString>(QStringLiteral("r1")));

        f.now = f.now.addSecs(60);
        f.fake.clearRequests();
        QSignalSpy arrived(f.queue.get(), &PendingUploadQueue::keptRecordingUploaded);
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(f.calls(), again);
        QVERIFY(f.files().isEmpty());
        QCOMPARE(arrived.count(), 1);
        QVERIFY(!f.queue->nextRetryAt());
        QVERIFY(f.notifications.posted.isEmpty());
    }

    // A file larger than the plan allows stays so: a pass that meets the
    // refusal gives the entry up at once, keeps it, tells the user, and no
    // later pass tries it.
    void sizeRefusalGivesUpAtOnce()
    {
        UploadFixture f;
        f.queue->setRetryTimeScale(0.001);
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::empty(413));
        f.keep(kName);
        QSignalSpy failed(f.queue.get(), &PendingUploadQueue::retryFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the size of kept recording"));
        QCoro::waitFor(f.queue->retryAll());
        const QString reason = QStringLiteral("That file is larger than your plan allows.");
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(1).toString(), reason);
        QVERIFY(failed.first().at(2).toBool());
        QCOMPARE(f.notifications.posted, QStringList {"refused:Title of " + kName + u':' + reason});
        const auto kept = f.store().load(kName);
        QCOMPARE(kept->attemptCount, std::optional<qint64>(PendingUploadQueue::attemptLimit));
        QCOMPARE(kept->recordingID, std::optional<QString>(QStringLiteral("r1")));
        QVERIFY(!f.queue->nextRetryAt());

        f.now = f.now.addDays(1);
        f.fake.clearRequests();
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
    }

    void backoffTable_data()
    {
        QTest::addColumn<std::optional<qint64>>("attempts");
        QTest::addColumn<int>("secondsSinceLast"); // -1: never retried
        QTest::addColumn<bool>("tried");
        using N = std::optional<qint64>;
        QTest::newRow("new entry") << N() << -1 << true;
        QTest::newRow("count without a time is due") << N(4) << -1 << true;
        QTest::newRow("1 failure, 59 s") << N(1) << 59 << false;
        QTest::newRow("1 failure, 60 s") << N(1) << 60 << true;
        QTest::newRow("3 failures, 239 s") << N(3) << 239 << false;
        QTest::newRow("3 failures, 240 s") << N(3) << 240 << true;
        QTest::newRow("5 failures, 959 s") << N(5) << 959 << false;
        QTest::newRow("5 failures, 960 s") << N(5) << 960 << true;
        QTest::newRow("given up") << N(6) << 100000 << false;
        QTest::newRow("beyond the limit") << N(40) << 100000 << false;
    }

    void backoffTable()
    {
        QFETCH(std::optional<qint64>, attempts);
        QFETCH(int, secondsSinceLast);
        QFETCH(bool, tried);
        UploadFixture f;
        f.keep(
            kName, {}, attempts, secondsSinceLast < 0 ? std::nullopt : std::optional(f.now.addSecs(-secondsSinceLast)));
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(f.fake.requestCount() > 0, tried);
        QCOMPARE(f.files().isEmpty(), tried);
        QVERIFY(f.notifications.posted.isEmpty());
        QCOMPARE(PendingUploadQueue::backoffSeconds(10), 1800.0);
    }

    void sixthFailedRetryGivesUpOnce()
    {
        UploadFixture f;
        f.fake.answer("POST", QStringLiteral("/recordings"), Reply::error(500, "down"));
        f.keep(kName);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gave up on kept recording"));
        // Each pass waits out the back-off of the one before.
        for (int pass = 1; pass <= 8; ++pass) {
            QCoro::waitFor(f.queue->retryAll());
            const auto kept = f.store().load(kName);
            QCOMPARE(kept->attemptCount, std::optional<qint64>(std::min(pass, 6)));
            if (pass <= 6)
                QCOMPARE(kept->lastAttemptAt, f.now);
            f.now = f.now.addSecs(1800);
        }
        QCOMPARE(f.fake.requestCount(), 6);
        QCOMPARE(f.notifications.posted, QStringList {QStringLiteral("gaveUp:Title of ") + kName});
        QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
    }

    // A kept recording the service holds without its audio is listed for the
    // library as waiting while a retry will send it, and as given up once
    // none will: refused for its size, or failed for the sixth time.
    void keptRecordingsAreListedAsWaitingOrGivenUp_data()
    {
        QTest::addColumn<qint64>("attempts");
        QTest::addColumn<int>("answer"); // to the upload
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("a failure under the limit") << qint64(3) << 500 << false;
        QTest::newRow("the sixth failure") << qint64(5) << 500 << true;
        QTest::newRow("a refused size") << qint64(0) << 413 << true;
        QTest::newRow("given up before") << qint64(6) << 500 << true;
    }

    void keptRecordingsAreListedAsWaitingOrGivenUp()
    {
        QFETCH(qint64, attempts);
        QFETCH(int, answer);
        QFETCH(bool, givenUp);
        UploadFixture f;
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::error(answer, "Busy."));
        f.keep(kName, {}, attempts, {}, QStringLiteral("r1"));
        if (givenUp && attempts < PendingUploadQueue::attemptLimit)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gave up on|refused the size"));
        QCoro::waitFor(f.queue->retryAll());
        const QStringList r1 {QStringLiteral("r1")};
        QCOMPARE(f.queue->waitingRecordingIds(), givenUp ? QStringList() : r1);
        QCOMPARE(f.queue->givenUpRecordingIds(), givenUp ? r1 : QStringList());
    }

    // The service made the recording, but its answer was lost on the way:
    // the next try goes on with that recording (the newest of the same title
    // and source, made since the first try, without audio) rather than making
    // another. Where none is that recording, one is made.
    void lostCreationAnswerMakesNoSecondRecording_data()
    {
        QTest::addColumn<int>("lost"); // creation answers lost before one arrives
        QTest::addColumn<QString>("other"); // a recording the service holds besides
        QTest::addColumn<QString>("uploadedTo");
        QTest::addColumn<int>("made");
        QTest::newRow("one answer lost") << 1 << QString() << "r1" << 1;
        QTest::newRow("two answers lost") << 2 << QString() << "r1" << 1;
        QTest::newRow("a like recording with audio") << 1 << "audio"
                                                     << "r2" << 2;
        QTest::newRow("a like recording from elsewhere") << 1 << "source"
                                                         << "r2" << 2;
        QTest::newRow("a like recording made before") << 1 << "before"
                                                      << "r2" << 2;
        QTest::newRow("a like recording of another record") << 1 << "held"
                                                            << "r2" << 2;
    }

    void lostCreationAnswerMakesNoSecondRecording()
    {
        QFETCH(int, lost);
        QFETCH(QString, other);
        QFETCH(QString, uploadedTo);
        QFETCH(int, made);
        UploadFixture f;
        CreatedRecordings service;
        service.serve(f);
        const PendingUpload entry = f.keep(kName);
        if (!other.isEmpty()) {
            // Made by the service before this entry's first try: the lost answer made none.
            service.dropCreates = 0;
            service.add(entry.title, other == u"source" ? QStringLiteral("upload") : PendingUploadQueue::sourceType,
                other == u"audio" ? 30.0 : 0.0, other == u"before" ? f.now.addSecs(-7200) : f.now);
            if (other == u"held")
                f.keep(QStringLiteral("other.m4a"), f.now.addSecs(-5000), {}, {}, QStringLiteral("r1"));
            // The lost answer this time made nothing: the service failed before making it.
            f.fake.answerOnce("POST", QStringLiteral("/recordings"), Reply::drop());
        } else {
            service.dropCreates = lost;
        }
        QVERIFY(failureOf(f.queue->uploadStopped(entry, f.store().pathOf(kName))));
        for (int pass = 1; pass < lost; ++pass) {
            f.now = f.now.addSecs(600);
            QCoro::waitFor(f.queue->retryAll());
        }
        f.now = f.now.addSecs(600);
        if (other == u"held")
            f.fake.answer("POST", QStringLiteral("/recordings/r1/upload"), Reply::error(500, "Busy."));
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(service.made.size(), made);
        QVERIFY(!f.files().contains(kName));
        QCOMPARE(f.calls().count(QStringLiteral("POST /recordings/%1/upload").arg(uploadedTo)), 1);
        QCOMPARE(f.calls().count(QStringLiteral("POST /recordings/%1/process").arg(uploadedTo)), 1);
    }

    void passGoesOldestFirst()
    {
        UploadFixture f;
        int created = 0;
        f.fake.route("POST", QStringLiteral("/recordings"),
            [&](const Request &) { return Reply::json(201, recordingJson(QStringLiteral("r%1").arg(++created))); });
        f.keep(QStringLiteral("new.m4a"), f.now.addSecs(-10));
        f.keep(QStringLiteral("old.m4a"), f.now.addSecs(-900));
        f.keep(QStringLiteral("gone.m4a"), f.now.addSecs(-500));
        QFile::remove(f.folder + QStringLiteral("/gone.m4a"));
        QCoro::waitFor(f.queue->retryAll());
        // One entry at a time: each entry's three calls before the next one's.
        QCOMPARE(f.calls(),
            (QStringList {"POST /recordings", "POST /recordings/r1/upload", "POST /recordings/r1/process",
                "POST /recordings", "POST /recordings/r2/upload", "POST /recordings/r2/process"}));
        QCOMPARE(f.fake.requests().at(0).json()[u"title"].toString(), QStringLiteral("Title of old.m4a"));
        // A record whose audio is gone is deleted, and nothing is asked of the service for it.
        QVERIFY(f.files().isEmpty());
    }

    // Lists of recordings hear once from a pass that brought kept recordings
    // to the service, after the last of them, and not at all from one that
    // brought none.
    void aPassTellsOnceOfWhatItBrought_data()
    {
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("several") << 5 << true;
        QTest::newRow("none accepted") << 3 << false;
    }

    void aPassTellsOnceOfWhatItBrought()
    {
        QFETCH(int, kept);
        QFETCH(bool, accepted);
        UploadFixture f;
        int created = 0;
        f.fake.route("POST", QStringLiteral("/recordings"), [&](const Request &) {
            return accepted ? Reply::json(201, recordingJson(QStringLiteral("r%1").arg(++created)))
                            : Reply::error(500, "Busy.");
        });
        for (int n = 0; n < kept; ++n)
            f.keep(QStringLiteral("kept%1.m4a").arg(n), f.now.addSecs(-100 + n));
        QSignalSpy arrived(f.queue.get(), &PendingUploadQueue::keptRecordingUploaded);
        QList<qsizetype> arrivedBeforeTelling;
        connect(f.queue.get(), &PendingUploadQueue::passUploadedRecordings, this,
            [&] { arrivedBeforeTelling.append(arrived.count()); });
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(arrived.count(), accepted ? kept : 0);
        QCOMPARE(arrivedBeforeTelling, accepted ? QList<qsizetype> {kept} : QList<qsizetype> {});
    }

    // Rewriting a long interrupted recording takes seconds; the launch pass
    // does it off the interface thread, which keeps turning meanwhile.
    void interruptedRecordingsAreRewrittenOffTheInterfaceThread()
    {
        UploadFixture f;
        QDir().mkpath(f.folder);
        const QString path = f.folder + u'/' + kName;
        writeFile(path, recordedAudio(f.dir.path(), true, 0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        int rewrites = 0;
        f.queue->setInterruptedRecordingFinisher([&rewrites](const QString &path, QString *error) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ++rewrites;
            return platform::MediaLibrary::finishInterruptedRecording(path, error);
        });
        const double stall = test::longestStallWhile([&] { QCoro::waitFor(f.queue->adoptInterruptedRecordings()); });
        QCOMPARE(rewrites, 1);
        QCOMPARE(f.store().loadAll().size(), 1);
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    }

    void interruptedRecordingsAreRecoveredAtTheNextLaunch_data()
    {
        QTest::addColumn<bool>("fragmented");
        QTest::addColumn<int>("cutBytes");
        QTest::addColumn<bool>("fromEarlierRun");
        QTest::addColumn<double>("minimumSeconds"); // 0: left alone
        QTest::newRow("killed mid-fragment") << true << 700 << true << 1.5;
        QTest::newRow("killed between fragments") << true << 0 << true << 2.9;
        QTest::newRow("finished but never given a record") << false << 0 << true << 2.9;
        QTest::newRow("header only, no audio") << true << -1 << true << 0.0;
        QTest::newRow("still being written by this run") << true << 0 << false << 0.0;
    }

    void interruptedRecordingsAreRecoveredAtTheNextLaunch()
    {
        QFETCH(bool, fragmented);
        QFETCH(int, cutBytes);
        QFETCH(bool, fromEarlierRun);
        QFETCH(double, minimumSeconds);
        UploadFixture f;
        QByteArray audio = recordedAudio(f.dir.path(), fragmented, std::max(cutBytes, 0));
        QVERIFY(!audio.isEmpty());
        if (cutBytes < 0)
            audio = audio.left(audio.indexOf("moof") - 4);
        QDir().mkpath(f.folder);
        const QString path = f.folder + u'/' + kName;
        writeFile(path, audio);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(fromEarlierRun ? -3600 : 3600);
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        file.close();

        QCoro::waitFor(f.queue->retryAll());
        if (minimumSeconds == 0) {
            QVERIFY(f.calls().isEmpty());
            // Audio of no length is kept, given up, and told of once (below).
            QCOMPARE(f.files(), (fromEarlierRun ? QStringList {kRecordName, kName} : QStringList {kName}));
            return;
        }
        // Given a record and uploaded at once, as a plain file whose length is all it could keep.
        QCOMPARE(
            f.calls(), (QStringList {"POST /recordings", "POST /recordings/r1/upload", "POST /recordings/r1/process"}));
        const QJsonObject created = f.fake.requests().first().json().toObject();
        QVERIFY(created.value("title").toString().startsWith(QStringLiteral("General — ")));
        const Request &upload = f.fake.requests().at(1);
        QVERIFY(!upload.parts.at(0).body.left(64 * 1024).contains("mvex"));
        const double seconds = upload.parts.at(1).body.toDouble();
        QVERIFY2(seconds >= minimumSeconds && seconds <= 3.1, qPrintable(QString::number(seconds)));
        QVERIFY(f.files().isEmpty());
    }

    // Audio an earlier run left whose record cannot be read goes up all the
    // same, to the recording the record names when it still names one; and
    // audio of no length is told of once and kept, not read again at each pass.
    void adoptedAudioKeepsItsRecording_data()
    {
        QTest::addColumn<QByteArray>("record"); // beside the audio
        QTest::addColumn<bool>("withAudio");
        QTest::addColumn<QStringList>("calls");
        const QStringList toR7 {"POST /recordings/r7/upload", "POST /recordings/r7/process"};
        const QStringList toNew {"POST /recordings", "POST /recordings/r1/upload", "POST /recordings/r1/process"};
        const QByteArray head
            = "{\"audioFilename\":\"0B6E5F9A-5C1D-4F7E-9D51-2B7C8A6E4F10.m4a\",\"recordingID\":\"r7\"";
        QTest::newRow("cut short") << head + ",\"title\":\"Ti" << true << toR7;
        QTest::newRow("a member of the wrong type") << head + ",\"title\":7}" << true << toR7;
        QTest::newRow("no id") << QByteArray("{\"title\":\"T\"") << true << toNew;
        QTest::newRow("an id that is no text") << QByteArray("{\"recordingID\":7}") << true << toNew;
        QTest::newRow("no record, no audio") << QByteArray() << false << QStringList();
        QTest::newRow("an id, no audio") << head + "}" << false << QStringList();
    }

    void adoptedAudioKeepsItsRecording()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, withAudio);
        QFETCH(QStringList, calls);
        UploadFixture f;
        QByteArray audio = recordedAudio(f.dir.path(), true, 0);
        QVERIFY(!audio.isEmpty());
        if (!withAudio)
            audio = audio.left(audio.indexOf("moof") - 4);
        QDir().mkpath(f.folder);
        const QString path = f.folder + u'/' + kName;
        writeFile(path, audio);
        if (!record.isEmpty())
            writeFile(f.folder + u'/' + kRecordName, record);
        for (const QString &name : {kName, kRecordName}) {
            QFile file(f.folder + u'/' + name);
            if (file.open(QIODevice::ReadWrite))
                QVERIFY(file.setFileTime(
                    QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        }

        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(f.calls(), calls);
        if (withAudio) {
            QVERIFY(f.files().isEmpty());
            QVERIFY(f.notifications.posted.isEmpty());
            return;
        }
        // Kept with a record that gives it up, the user told why.
        QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
        const std::optional<PendingUpload> kept = f.store().load(kName);
        QVERIFY(kept);
        QCOMPARE(kept->attemptCount, std::optional<qint64>(PendingUploadQueue::attemptLimit));
        QCOMPARE(kept->recordingID, record.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("r7")));
        QCOMPARE(f.notifications.posted.size(), 1);
        QVERIFY2(f.notifications.posted.constFirst().startsWith(QStringLiteral("refused:") + kept->title + u':'),
            qPrintable(f.notifications.posted.constFirst()));
        // The next passes neither read it again nor tell of it again.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("holds no audio")));
        f.now = f.now.addDays(1);
        QCoro::waitFor(f.queue->retryAll());
        QCoro::waitFor(f.queue->retryAll());
        QCOMPARE(f.notifications.posted.size(), 1);
        QVERIFY(f.calls().isEmpty());
        QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
    }

    // Audio marked as discarded (a cancel whose delete failed, a self-test
    // the app died in) is never uploaded: what an earlier run left goes,
    // what this run is still recording stays, and neither is adopted.
    void discardedAudioIsNeverUploaded_data()
    {
        QTest::addColumn<bool>("fragmented");
        QTest::addColumn<bool>("withAudio");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<bool>("fromEarlierRun");
        QTest::newRow("self-test killed mid-recording") << true << true << false << true;
        QTest::newRow("cancelled, its delete failed") << false << true << false << true;
        QTest::newRow("cancelled, audio and record left") << false << true << true << true;
        QTest::newRow("marker whose audio is gone") << false << false << false << true;
        QTest::newRow("self-test of this run") << true << true << false << false;
    }

    void discardedAudioIsNeverUploaded()
    {
        QFETCH(bool, fragmented);
        QFETCH(bool, withAudio);
        QFETCH(bool, withRecord);
        QFETCH(bool, fromEarlierRun);
        UploadFixture f;
        QDir().mkpath(f.folder);
        const QString path = f.folder + u'/' + kName;
        const QString marker = f.folder + QStringLiteral("/0B6E5F9A-5C1D-4F7E-9D51-2B7C8A6E4F10.discard");
        if (withRecord)
            f.keep(kName);
        if (withAudio)
            writeFile(path, recordedAudio(f.dir.path(), fragmented, 0));
        writeFile(marker, {});
        const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(fromEarlierRun ? -3600 : 3600);
        for (const QString &file : {path, marker}) {
            QFile handle(file);
            if (handle.exists()) {
                QVERIFY(handle.open(QIODevice::ReadWrite));
                QVERIFY(handle.setFileTime(written, QFileDevice::FileModificationTime));
            }
        }

        QCoro::waitFor(f.queue->retryAll());
        QVERIFY(f.calls().isEmpty());
        QVERIFY(f.store().loadAll().isEmpty());
        const QStringList left
            = fromEarlierRun ? QStringList {} : QStringList {QFileInfo(marker).fileName(), QFileInfo(path).fileName()};
        QCOMPARE(f.files(), left);
    }

    // Without a sign-in the service could not have taken the audio, and
    // without an answer it never saw it: neither is an attempt of the
    // recording's, so neither moves it toward being given up.
    void passesTheServiceNeverJudgedCountNothing_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("watching");
        QTest::newRow("signed out") << QStringLiteral("signedOut") << 0 << false;
        QTest::newRow("sign-in refused") << QStringLiteral("401") << 1 << false;
        QTest::newRow("service unreachable") << QStringLiteral("down") << 0 << true;
        QTest::newRow("service error counts") << QStringLiteral("500") << 2 << false;
    }

    void passesTheServiceNeverJudgedCountNothing()
    {
        QFETCH(QString, cause);
        QFETCH(int, requests);
        QFETCH(bool, watching);
        UploadFixture f;
        f.keep(QStringLiteral("a.m4a"), f.now.addSecs(-20));
        f.keep(QStringLiteral("b.m4a"), f.now.addSecs(-10));
        if (cause == u"signedOut")
            f.state->api().setToken(std::nullopt);
        else if (cause == u"down")
            f.fake.stopListening();
        else
            f.fake.answer("POST", QStringLiteral("/recordings"), Reply::error(cause.toInt(), "no"));
        QCoro::waitFor(f.queue->retryAll());
        // A refusal or silence ends the pass: the next entry would meet the same.
        QCOMPARE(f.fake.requestCount(), requests);
        const bool counted = cause == u"500";
        for (const QString &name : {QStringLiteral("a.m4a"), QStringLiteral("b.m4a")})
            QCOMPARE(f.store().load(name)->attemptCount, counted ? std::optional<qint64>(1) : std::nullopt);
        QCOMPARE(f.queue->watchingForService(), watching);
    }

    void serviceAnsweringAgainStartsAPass()
    {
        UploadFixture f;
        f.queue->setReconnectDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
        QSignalSpy arrived(f.queue.get(), &PendingUploadQueue::keptRecordingUploaded);
        f.keep(kName);
        f.fake.stopListening();
        QCoro::waitFor(f.queue->retryAll());
        QVERIFY(f.queue->watchingForService());
        QCOMPARE(f.files().size(), 2);

        // The watch keeps asking while the service stays silent, then runs a
        // pass of its own once it answers, without a relaunch.
        QTest::qWait(100);
        QCOMPARE(f.files().size(), 2);
        QVERIFY(f.fake.resume());
        f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::error(500, "busy"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 10000);
        QVERIFY(f.files().isEmpty());
        QVERIFY(!f.queue->watchingForService());
        QVERIFY(!f.store().load(kName));
    }

    // A sign-in that the service no longer accepts is dropped at launch; the
    // kept recording waits, uncounted, and goes up as soon as the user signs
    // in again in the same session.
    void signingInStartsAPassInTheRunningSession()
    {
        UploadFixture f;
        f.keep(kName);
        f.state->api().setToken(std::nullopt);
        QCoro::waitFor(f.tokens.save(QStringLiteral("revoked")));
        f.fake.answer("GET", QStringLiteral("/auth/me"), Reply::error(401, "Not authenticated"));
        f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {}));
        // Only the new sign-in is accepted.
        f.fake.route("POST", QStringLiteral("/recordings"), [](const Request &r) {
            return r.header("authorization") == "Bearer fresh" ? Reply::json(201, recordingJson(QStringLiteral("r1")))
                                                               : Reply::error(401, "Not authenticated");
        });
        LaunchSteps steps;
        steps.appState = f.state.get();
        steps.restoreSession = [&f] { return f.state->restoreSession(); };
        steps.uploads = f.queue.get();
        LaunchSequence launch(std::move(steps));
        QCoro::waitFor(launch.run());
        QVERIFY(!f.state->isSignedIn());
        QCOMPARE(f.files().size(), 2);
        QVERIFY(!f.store().load(kName)->attemptCount);
        // The launch pass met the refused sign-in (or, once the refusal had
        // signed the session out, asked nothing) and counted nothing.
        QVERIFY(f.calls().count(QStringLiteral("POST /recordings")) <= 1);

        QSignalSpy arrived(f.queue.get(), &PendingUploadQueue::keptRecordingUploaded);
        TokenResponse signedIn;
        signedIn.accessToken = QStringLiteral("fresh");
        signedIn.user.id = QStringLiteral("u1");
        QCoro::waitFor(f.state->signIn(signedIn));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 10000);
        QVERIFY(f.files().isEmpty());
        QCOMPARE(f.calls().count(QStringLiteral("POST /recordings/r1/upload")), 1);
    }

    // In the running session a failed retry is tried again by itself once its
    // back-off is over: after a failure the service judged, by the record's
    // count; after one it never saw (a reset), by this session's failures, so
    // that those too are tried less and less often.
    void failedRetriesAreTriedAgainInTheSession_data()
    {
        QTest::addColumn<bool>("counted");
        QTest::newRow("service error") << true;
        QTest::newRow("connection reset") << false;
    }

    void failedRetriesAreTriedAgainInTheSession()
    {
        QFETCH(bool, counted);
        UploadFixture f;
        f.queue->setRetryTimeScale(0.001);
        // A service that answers while the upload fails is not waited for as one that went away.
        f.queue->setReconnectDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
        const QString uploadPath = QStringLiteral("/recordings/:id/upload");
        f.fake.answer("POST", uploadPath, counted ? Reply::error(500, "Busy.") : Reply::drop());
        f.keep(kName, {}, {}, {}, QStringLiteral("r1"));
        QSignalSpy failed(f.queue.get(), &PendingUploadQueue::retryFailed);
        QSignalSpy arrived(f.queue.get(), &PendingUploadQueue::keptRecordingUploaded);
        const auto uploads = [&] { return f.calls().count(QStringLiteral("POST /recordings/r1/upload")); };
        const auto wait = [&](int failures) {
            return qint64(PendingUploadQueue::backoffSeconds(counted ? failures : failures - 1));
        };
        QCoro::waitFor(f.queue->retryAll());
        for (int failures = 1; failures <= 3; ++failures) {
            QCOMPARE(uploads(), failures);
            QCOMPARE(f.queue->nextRetryAt(), std::optional(f.now.addSecs(wait(failures))));
            QCOMPARE(f.store().load(kName)->attemptCount, counted ? std::optional<qint64>(failures) : std::nullopt);
            QCOMPARE(f.queue->waitingRecordingIds(), QStringList {QStringLiteral("r1")});
            QCOMPARE(failed.count(), failures);
            QCOMPARE(failed.last().at(1).toString(),
                counted ? QStringLiteral("Busy.")
                        : QStringLiteral("Couldn't reach the server. Check your connection and try again."));
            QVERIFY(!failed.last().at(2).toBool());
            if (failures == 3)
                break;
            f.now = f.now.addSecs(wait(failures) - 1);
            QTest::qWait(100); // rounds of the shrunk timer, none of them due
            QCOMPARE(uploads(), failures);
            f.now = f.now.addSecs(1);
            QTRY_COMPARE_WITH_TIMEOUT(uploads(), failures + 1, 10000);
            QTRY_COMPARE(failed.count(), failures + 1);
        }

        // Once the service takes it, nothing more is planned.
        f.fake.answer("POST", uploadPath, Reply::json(200, recordingJson("r1")));
        f.now = f.now.addSecs(wait(3));
        // The files go on a worker; the queue says so once they are gone.
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 10000);
        QVERIFY(f.files().isEmpty());
        QCOMPARE(arrived.first().at(0).toString(), kName);
        QVERIFY(!f.queue->nextRetryAt());
        QVERIFY(f.queue->waitingRecordingIds().isEmpty());
    }

    // A kept recording whose upload is running is not waiting to upload: the
    // library shows what the service says of it meanwhile, and an upload that
    // fails puts it back among those waiting.
    void anUploadRunningIsNotWaiting()
    {
        UploadFixture f;
        auto held = std::make_unique<QObject>();
        f.fake.answer(
            "POST", QStringLiteral("/recordings/:id/upload"), Reply::error(500, "Busy.").heldUntil(held.get()));
        f.keep(kName, {}, {}, {}, QStringLiteral("r1"));
        QSignalSpy changed(f.queue.get(), &PendingUploadQueue::waitingChanged);
        auto pass = f.queue->retryAll();
        QTRY_COMPARE(f.calls().count(QStringLiteral("POST /recordings/r1/upload")), 1);
        QVERIFY(changed.count() > 0);
        QCOMPARE(f.queue->waitingRecordingIds(), QStringList());
        const qsizetype before = changed.count();
        held.reset();
        QCoro::waitFor(std::move(pass));
        QVERIFY(changed.count() > before);
        QCOMPARE(f.queue->waitingRecordingIds(), QStringList {QStringLiteral("r1")});
    }

    void passLeavesAnUploadInFlightAlone()
    {
        UploadFixture f;
        f.fake.answer("POST", QStringLiteral("/recordings/:id/upload"),
            Reply::json(200, recordingJson("r1")).after(std::chrono::milliseconds(150)));
        const PendingUpload entry = f.keep(kName);
        auto first = f.queue->upload(entry, f.store().pathOf(kName));
        QVERIFY(f.fake.waitForRequests(1));
        QCoro::waitFor(f.queue->retryAll());
        QCoro::waitFor(std::move(first));
        QCOMPARE(f.calls().count(QStringLiteral("POST /recordings")), 1);
        QVERIFY(f.files().isEmpty());
    }

    // A sign-out or the application ending lets the client go while an upload
    // waits on an answer: the upload fails, touches nothing that is gone, and
    // its audio and record stay for a later attempt.
    void clientLetGoMidUploadKeepsTheAudio()
    {
        UploadFixture f;
        f.fake.answer("POST", QStringLiteral("/recordings"),
            Reply::json(201, recordingJson(QStringLiteral("r1"))).after(std::chrono::milliseconds(300)));
        const PendingUpload entry = f.keep(kName);
        auto upload = f.queue->upload(entry, f.store().pathOf(kName));
        QVERIFY(f.fake.waitForRequests(1));
        f.state.reset();
        QVERIFY(failureOf(std::move(upload)));
        QCOMPARE(f.files(), (QStringList {kRecordName, kName}));
        QCOMPARE(f.calls(), QStringList {"POST /recordings"});
    }
};

QTEST_GUILESS_MAIN(PendingUploadsTest)
#include "tst_pending_uploads.moc"
