/*
 * Checks decideEnd(), which turns the cause of a recording's end and a few facts about it into a
 * plan: the fate of the audio, the message, the treatment of the socket and several flags. The
 * first test is data driven, so Qt Test runs it once per row of its table. The second holds the
 * facts still and changes only the cause. The last tries backupStillNeeded() on both sides of its
 * limit. The tests share no state.
 */
#include "live/LiveRecordingEnd.h"

#include <QTest>

using namespace quillet::live;

// Qt Test keeps column values in QVariant, so both enums must be known as metatypes before
// addColumn() and QFETCH use them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(quillet::live::EndCause)
Q_DECLARE_METATYPE(quillet::live::AudioFate)

class TestRecordingEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What becomes of the audio for each cause, and which facts change it.
    void fateOfTheAudio_data()
    {
        // The values streamed into each row must follow this column order and these exact types;
        // Qt checks them only at run time.
        QTest::addColumn<EndCause>("cause");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<bool>("transcript");
        QTest::addColumn<bool>("captured");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<AudioFate>("fate");
        QTest::addColumn<QString>("message");
        const QString failure = QStringLiteral("The service failed.");
        const QString lost = connectionLostSentence();
        // One second without a transcript would lose the audio after a failed connection, yet a
        // normal stop still hands it over.
        QTest::newRow("stopped") << EndCause::Stopped << 1.0 << false << true << true << AudioFate::HandedToService
                                 << QString();
        QTest::newRow("service done") << EndCause::ServiceDone << 0.0 << false << false << false
                                      << AudioFate::HandedToService << QString();
        QTest::newRow("reset") << EndCause::Reset << 60.0 << true << true << true << AudioFate::Cleared << QString();
        QTest::newRow("dead input") << EndCause::CaptureDead << 60.0 << true << true << true << AudioFate::Discarded
                                    << failure;
        // The limit is exclusive: without a transcript exactly 4.0 seconds are discarded, while
        // 4.01 in the next row are saved.
        QTest::newRow("failure with four seconds")
            << EndCause::ConnectionFailed << 4.0 << false << true << true << AudioFate::Discarded << failure;
        QTest::newRow("failure past four seconds")
            << EndCause::ConnectionFailed << 4.01 << false << true << true << AudioFate::SavedAsReceived << failure;
        // A transcript outweighs the time limit, so even one second is saved.
        QTest::newRow("short failure with a transcript")
            << EndCause::ConnectionFailed << 1.0 << true << true << true << AudioFate::SavedAsReceived << failure;
        QTest::newRow("unconnected with audio and backup")
            << EndCause::StoppedBeforeConnecting << 1.0 << false << true << true << AudioFate::KeptLocally
            << QStringLiteral("We kept a local backup of audio that didn’t finish saving.");
        // Neither 30 seconds nor a transcript rescues the audio when there is no backup to keep.
        QTest::newRow("unconnected without a backup")
            << EndCause::StoppedBeforeConnecting << 30.0 << true << true << false << AudioFate::Discarded << lost;
        // With nothing captured the backup flag doesn't count, and the message differs from the
        // lost connection's.
        QTest::newRow("unconnected without audio")
            << EndCause::StoppedBeforeConnecting << 30.0 << false << false << true << AudioFate::Discarded
            << QStringLiteral("Nothing was recorded.");
    }
    void fateOfTheAudio()
    {
        QFETCH(EndCause, cause);
        QFETCH(double, elapsed);
        QFETCH(bool, transcript);
        QFETCH(bool, captured);
        QFETCH(bool, backup);
        QFETCH(AudioFate, fate);
        QFETCH(QString, message);
        RecordingFacts facts;
        facts.elapsedSeconds = elapsed;
        facts.hasTranscript = transcript;
        facts.capturedAudio = captured;
        facts.hasBackup = backup;
        // Every row passes the same failure text, so rows expecting another message or none also
        // prove that it isn't shown for those causes.
        const RecordingEnd end = decideEnd(cause, facts, QStringLiteral("The service failed."));
        QCOMPARE(end.cause, cause);
        QCOMPARE(end.fate, fate);
        QCOMPARE(end.message, message);
    }

    // Only a stop sends "done" and waits for the answer; only an input still
    // running is halted here; only a failed connection stops another
    // application's audio ahead of the backup; only a stop before any socket
    // opened is told once its backup is on disk.
    void stepsOfEachEnding()
    {
        const RecordingFacts facts {
            .elapsedSeconds = 10, .hasTranscript = true, .capturedAudio = true, .hasBackup = true};
        struct Row
        {
            // Rows are filled by position, and swapped bools would still compile, so keep the
            // field order and the table in step.
            EndCause cause;
            SocketEnd socket;
            bool halts, systemAudioFirst, onDisk, awaitsDone;
        };
        const Row rows[] = {
            {EndCause::Stopped, SocketEnd::SendsDone, false, false, false, true},
            {EndCause::ServiceDone, SocketEnd::Kept, false, false, false, false},
            {EndCause::StoppedBeforeConnecting, SocketEnd::Dropped, false, false, true, false},
            {EndCause::Reset, SocketEnd::DetachedAndDropped, true, false, false, false},
            {EndCause::CaptureDead, SocketEnd::DetachedAndDropped, true, false, false, false},
            {EndCause::ConnectionFailed, SocketEnd::DetachedAndDropped, true, true, false, false},
        };
        for (const Row &row : rows) {
            const RecordingEnd end = decideEnd(row.cause, facts);
            // The loop has no row names, so the cause's number is printed to tell which entry
            // failed.
            QVERIFY2(end.socket == row.socket, qPrintable(QString::number(int(row.cause))));
            QCOMPARE(end.haltsCapture, row.halts);
            QCOMPARE(end.stopsSystemAudioFirst, row.systemAudioFirst);
            QCOMPARE(end.toldOnceBackupIsOnDisk, row.onDisk);
            QCOMPARE(end.awaitsDone, row.awaitsDone);
        }
    }

    // A saved recording's backup stays only when it holds over five seconds
    // more than the service has.
    void backupKeptOnlyWhenTheServiceMissesAudio()
    {
        // The backup's seconds come first, then the service's: 15.01 - 10 is just over five, while
        // 15 - 10 is exactly five and not enough.
        QVERIFY(backupStillNeeded(15.01, 10));
        QVERIFY(!backupStillNeeded(15, 10));
        QVERIFY(!backupStillNeeded(3, 0));
        QVERIFY(backupStillNeeded(5.5, 0));
    }
};

QTEST_GUILESS_MAIN(TestRecordingEnd)
#include "tst_recordingend.moc"
