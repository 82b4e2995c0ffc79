// Journeys through the live screen: a recording whose first connection is
// refused goes on through another, one whose every new connection is refused
// ends after the reconnection's attempts, a recording whose audio never
// reached the service is said to be kept here, and offered for recovery, the
// empty recording of a start refused throughout goes once its audio is let go,
// and a recording ended by a termination signal leaves its backup whole.
#include "Journey.h"

#include "live/LocalRecordingBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace quillet;
using namespace quillet::test;
using namespace Qt::StringLiterals;

class LiveJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aRefusedFirstConnectionIsMadeAgain();
    void connectionsRefusedForGoodEndTheRecording();
    void stopBeforeTheConnectionOpenedKeepsTheAudioHere();
    void aRefusedStartLeavesNoEmptyRecording_data();
    void aRefusedStartLeavesNoEmptyRecording();
    void aTerminationSignalLeavesTheBackupWhole_data();
    void aTerminationSignalLeavesTheBackupWhole();
};

// A proxy in front of the service answers the first live connection with 404.
// The recording does not sit on "Recording live" with nothing going out: it
// connects again, and the transcript of what was said comes on screen.
void LiveJourneys::aRefusedFirstConnectionIsMadeAgain()
{
    Journey j;
    j.live.refuseNext = 1;
    j.live.refuseStatus = 404;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s);
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    QVERIFY(j.waitFor([&] { return j.live.refused == 1; }));
    QVERIFY2(j.waitForText(u"Okay, let's get started with the weekly sync."_s, 20000),
        "no transcript came through another connection");
    QCOMPARE(j.live.sessions().size(), 1);
    QVERIFY(j.textItem(u"Recording live"_s));
}

// The recording's connection breaks and a proxy answers every new one with
// 404. The screen does not stay on "Recording live" with the attempts going
// on for ever: after the reconnection's five attempts (some 23 seconds of
// waiting) the recording ends, and the service was asked only what those
// attempts ask.
void LiveJourneys::connectionsRefusedForGoodEndTheRecording()
{
    Journey j;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s);
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    QVERIFY(j.live.waitForSessions(1, 15000));
    const auto diagnostics = [&] {
        int count = 0;
        for (const Request &r : j.fake.requests())
            count += r.method == "POST" && r.rawPath.endsWith("/client-diag") ? 1 : 0;
        return count;
    };
    const int diagnosticsBefore = diagnostics();
    const qsizetype tokensBefore = j.received("GET", u"/auth/ws-token"_s).size();
    j.live.refuse = true;
    j.live.refuseStatus = 404;
    j.live.drop(0);
    QVERIFY2(j.waitForNoText(u"Recording live"_s, 90000), "the recording kept on trying");
    QCOMPARE(j.live.sessions().size(), 1);
    // Each of the five attempts asks for a token and tries the continuation
    // with it. The first tries the recording itself before, unless its status
    // did not come back "uploaded" in time. Five or six refused upgrades,
    // never more, and no token asked for beyond them.
    QVERIFY2(j.live.refused >= 5 && j.live.refused <= 6, qPrintable(QString::number(j.live.refused)));
    const qsizetype tokens = j.received("GET", u"/auth/ws-token"_s).size() - tokensBefore;
    QVERIFY2(tokens >= 5 && tokens <= 6, qPrintable(QString::number(tokens)));
    // The break, four failed attempts and the fifth that gave up.
    QVERIFY(j.waitFor([&] { return diagnostics() - diagnosticsBefore >= 6; }));
    QCOMPARE(diagnostics() - diagnosticsBefore, 6);
}

// The service takes the live connection and never answers its handshake; the
// user stops after a couple of seconds. Nothing of the audio went out, so the
// screen must not carry on as if the recording were on its way: it says the
// audio was kept here, the banner offers it, and "Recover" uploads it into
// the recording made at the start.
void LiveJourneys::stopBeforeTheConnectionOpenedKeepsTheAudioHere()
{
    Journey j;
    j.live.holdHandshakes = true;
    j.launch();
    // The library is built a slice at a time; left before it is whole, the
    // part built is torn down mid-way, which this Qt does not always survive.
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s);
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    // Two seconds of the test sound server's tone.
    QVERIFY2(j.waitForText(u"0:02"_s, 15000), "the elapsed time never moved");
    const QList<Request> created = j.received("POST", u"/recordings"_s);
    QCOMPARE(created.size(), 1);
    const QString title = created.constFirst().json().toObject().value(u"title"_s).toString();
    QString id;
    QJsonObject made;
    for (const QJsonObject &recording : j.demo.recordings()) {
        if (recording.value(u"title"_s).toString() == title) {
            id = recording.value(u"id"_s).toString();
            made = recording;
        }
    }
    QVERIFY2(!id.isEmpty(), "the live recording was not made on the service");

    j.clickText(u"Stop & Save"_s);
    const QString kept = u"We kept a local backup of audio that didn’t finish saving."_s;
    QVERIFY2(j.waitForText(u"Recover “"_s + title + u"”?"_s, 15000), "the audio was not offered for recovery");
    // Said on the live screen too, and nothing claims the recording is being saved.
    QVERIFY(j.waitFor([&] { return j.textItems(kept).size() == 2; }));
    QVERIFY(!j.textItem(u"Saving your recording…"_s));
    QVERIFY(!j.textItem(u"Transcription is done — generating the summary."_s));
    for (const auto &session : j.live.sessions())
        QVERIFY(!session->receivedDone());

    // The service takes a while to answer the upload; meanwhile the row
    // shows that its recovery runs, and nothing more.
    j.fake.answerOnce("POST", u"/recordings/:id/upload"_s, Reply::json(200, made).after(std::chrono::seconds(2)));
    j.clickText(u"Recover"_s);
    QVERIFY2(j.waitFor([&] { return !j.received("POST", u"/recordings/"_s + id + u"/upload"_s).isEmpty(); }, 15000),
        "the kept audio was never uploaded");
    QVERIFY(!j.textItem(u"Recover"_s));
    const QRegularExpression share(u"^\\d+ ?%$"_s);
    QStringList shares;
    QVERIFY(j.waitFor(
        [&] {
            for (QQuickItem *item : j.textItems(u"%"_s)) {
                if (share.match(item->property("text").toString()).hasMatch())
                    shares.append(item->property("text").toString());
            }
            return !j.textItem(u"Recover “"_s + title + u"”?"_s);
        },
        15000));
    shares.removeDuplicates();
    QVERIFY2(shares.isEmpty(), qPrintable(shares.join(u", "_s)));
    const QList<Request> uploads = j.received("POST", u"/recordings/"_s + id + u"/upload"_s);
    QCOMPARE(uploads.size(), 1);
    // The tone, as a WAV file of at least a second.
    bool sawAudio = false;
    for (const MultipartPart &part : uploads.constFirst().parts) {
        if (part.fileName && part.body.startsWith("RIFF"))
            sawAudio = part.body.size() >= 44 + 32000;
    }
    QVERIFY2(sawAudio, "the upload carried no audio of the recording");
}

void LiveJourneys::aRefusedStartLeavesNoEmptyRecording_data()
{
    QTest::addColumn<bool>("backupPossible");
    QTest::newRow("backup dismissed") << true;
    QTest::newRow("no backup could be made") << false;
}

// Every live connection is refused from the start, so none of the audio ever
// reaches the recording made for it. While its backup may still fill it, the
// recording stays; once the backup is dismissed, or when none could be made,
// it is not left on the service waiting for audio that never comes, spinning
// in the library with a status poll for the rest of the session.
void LiveJourneys::aRefusedStartLeavesNoEmptyRecording()
{
    QFETCH(bool, backupPossible);
    Journey j;
    if (!backupPossible) {
        // A file where the backups' folder goes: no backup can be made.
        const QString data = j.homePath() + u"/XDG_DATA_HOME/Quillet"_s;
        QVERIFY(QDir().mkpath(data));
        QFile blocker(data + u"/LiveBackups"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    j.live.refuse = true;
    j.live.refuseStatus = 404;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s);
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    const QList<Request> created = j.received("POST", u"/recordings"_s);
    QCOMPARE(created.size(), 1);
    const QString title = created.constFirst().json().toObject().value(u"title"_s).toString();
    const QString id = j.recordingId(title);
    QVERIFY2(!id.isEmpty(), "the live recording was not made on the service");
    const QString path = u"/recordings/"_s + id;
    QVERIFY2(j.waitForNoText(u"Recording live"_s, 90000), "the recording kept on trying");
    QCOMPARE(j.live.sessions().size(), 0);

    if (backupPossible) {
        QVERIFY2(j.waitForText(u"Recover “"_s + title + u"”?"_s, 15000), "the audio was not offered for recovery");
        // The backup can still fill it: the recording stays until the user lets the audio go.
        QVERIFY(j.received("DELETE", path).isEmpty());
        QVERIFY(!j.recordingId(title).isEmpty());
        // Meanwhile the library lists it as waiting for its audio.
        j.goTo(u"Library"_s);
        QVERIFY2(j.waitFor([&] { return j.libraryCard(title) != nullptr; }, 15000), "the library never listed it");
        j.clickNamed(u"recoveryDismiss"_s);
        QVERIFY(j.waitForNoText(u"Recover “"_s + title + u"”?"_s));
    }
    QVERIFY2(j.waitFor([&] { return !j.received("DELETE", path).isEmpty(); }, 15000),
        "the empty recording was left on the service");
    QCOMPARE(j.received("DELETE", path).size(), 1);
    QVERIFY(j.recordingId(title).isEmpty());
    // The library no longer lists it, so nothing spins or polls for it.
    j.goTo(u"Library"_s);
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    QVERIFY2(j.waitFor([&] { return !j.libraryCard(title); }, 15000), "the library still lists the empty recording");
}

// A session logout sends SIGTERM while a live recording runs. The quit path
// ends it as it ends a quick recording: the backup holds all the audio
// captured, finalized with its length, so the next launch's recovery finds
// it whole; audio none of which reached the service is offered there.
void LiveJourneys::aTerminationSignalLeavesTheBackupWhole_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("streaming") << true;
    QTest::newRow("before the connection opened") << false;
}

void LiveJourneys::aTerminationSignalLeavesTheBackupWhole()
{
    QFETCH(bool, connected);
    Journey j;
    j.live.holdHandshakes = !connected;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s);
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    QVERIFY2(j.waitForText(u"0:03"_s, 15000), "the elapsed time never moved");
    // The socket is open once the service has the start message.
    if (connected)
        QVERIFY(j.waitFor(
            [&] { return !j.live.sessions().isEmpty() && !j.live.sessions().constFirst()->texts.isEmpty(); }));
    QList<LiveRecordingBackupManifest> listed = LocalRecordingBackup::listAll();
    QCOMPARE(listed.size(), 1);
    const QUuid id = listed.constFirst().id;
    QVERIFY(!listed.constFirst().finalized);

    std::raise(SIGTERM);
    QVERIFY2(j.waitFor(
                 [&] {
                     listed = LocalRecordingBackup::listAll();
                     return !listed.isEmpty() && listed.constFirst().finalized;
                 },
                 10000),
        "the backup was not finalized");
    j.quit();
    listed = LocalRecordingBackup::listAll();
    QCOMPARE(listed.size(), 1);
    const LiveRecordingBackupManifest manifest = listed.constFirst();
    QCOMPARE(manifest.id, id);
    QVERIFY(manifest.finalized);
    QCOMPARE(manifest.unsent, !connected);
    QVERIFY2(manifest.durationSeconds >= 2, qPrintable(QString::number(manifest.durationSeconds)));
    // The audio on disk is the length the manifest gives.
    const double onDisk = double(QFileInfo(LocalRecordingBackup::pcmPath(id)).size()) / 32000.0;
    QVERIFY2(std::abs(onDisk - manifest.durationSeconds) < 0.5,
        qPrintable(QStringLiteral("%1 s on disk, %2 s in the manifest").arg(onDisk).arg(manifest.durationSeconds)));
    if (connected)
        return;

    // The next launch offers it.
    j.live.holdHandshakes = false;
    j.launch();
    QVERIFY2(j.waitForText(u"Recover “"_s + manifest.title + u"”?"_s, 15000), "the audio was not offered for recovery");
}

QUILLET_JOURNEY_MAIN(LiveJourneys)
#include "tst_live.moc"
