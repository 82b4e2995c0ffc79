#include "live/BackupWriter.h"
#include "IsolatedData.h"
#include "live/LocalRecordingBackup.h"
#include "platform/RecordFiles.h"
#include "StallWatch.h"
#include "TestTime.h"
#include "../support/FailingDisk.h"
#include "../support/SmallDisk.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace quillet;

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Block `index` of `size` bytes: its index in every 16-bit sample, so a block
// out of order, torn or mixed with another shows in the file.
QByteArray numberedBlock(int index, int size)
{
    QByteArray block(size, Qt::Uninitialized);
    for (int i = 0; i + 1 < size; i += 2)
        qToLittleEndian<quint16>(quint16(index), block.data() + i);
    return block;
}

// The block indices in `bytes`, or none when a block is not whole.
std::optional<QList<int>> blockIndices(const QByteArray &bytes, int size)
{
    if (bytes.size() % size != 0)
        return std::nullopt;
    QList<int> indices;
    for (qsizetype at = 0; at < bytes.size(); at += size) {
        const int index = qFromLittleEndian<quint16>(bytes.constData() + at);
        if (bytes.mid(at, size) != numberedBlock(index, size))
            return std::nullopt;
        indices.append(index);
    }
    return indices;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

LiveRecordingBackupManifest manifestOnDisk(double createdAt, qint64 pcmBytes, std::optional<QString> recordingId = {})
{
    LiveRecordingBackupManifest m;
    m.id = QUuid::createUuid();
    m.recordingId = std::move(recordingId);
    m.title = QStringLiteral("T");
    m.useCaseType = QStringLiteral("meeting");
    m.createdAt = createdAt;
    writeFile(LocalRecordingBackup::manifestPath(m.id), m.toJson());
    if (pcmBytes >= 0)
        writeFile(LocalRecordingBackup::pcmPath(m.id), QByteArray(pcmBytes, '\1'));
    return m;
}
} // namespace

class TestLocalBackup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::isolateDataFolder(); }
    void init() { QDir(LocalRecordingBackup::directory()).removeRecursively(); }

    void writesAudioThenFinalizesAtomically()
    {
        auto backup = LocalRecordingBackup::create(std::nullopt, QStringLiteral("Standup"), QStringLiteral("meeting"));
        QVERIFY(backup);
        const QUuid id = backup->manifestSnapshot().id;
        // The manifest exists from the start, without a recording id, not finalized.
        backup->waitForWrites();
        const QByteArray initial = readFile(LocalRecordingBackup::manifestPath(id));
        QVERIFY(!initial.contains("recordingId"));
        const auto decoded = LiveRecordingBackupManifest::fromJson(initial);
        QVERIFY(decoded);
        QCOMPARE(*decoded, backup->manifestSnapshot());
        QVERIFY(!decoded->recordingId);

        // Every block is on disk before finalize: a crash keeps what was written.
        backup->append(QByteArray(100, 'a'));
        backup->waitForWrites();
        QCOMPARE(QFileInfo(backup->pcmPath()).size(), 100);
        backup->append(QByteArray(95900, 'a'));
        backup->finalize(12.5);
        backup->append(QByteArray(10, 'z')); // after finalize: not written
        backup->waitForWrites();
        QCOMPARE(QFileInfo(backup->pcmPath()).size(), 96000);
        const auto final = LiveRecordingBackupManifest::fromJson(readFile(LocalRecordingBackup::manifestPath(id)));
        QVERIFY(final && final->finalized);
        QCOMPARE(final->durationSeconds, 12.5);
        QCOMPARE(LocalRecordingBackup::effectiveDuration(*final), 12.5);
        // The snapshot still says what creation wrote: its duration comes from the file.
        QCOMPARE(LocalRecordingBackup::effectiveDuration(backup->manifestSnapshot()), 3.0);

        // A discard after finalize removes both files; a finalize after it writes nothing.
        backup->discard();
        backup->finalize(1);
        backup->waitForWrites();
        QVERIFY(!QFile::exists(backup->pcmPath()));
        QVERIFY(!QFile::exists(LocalRecordingBackup::manifestPath(id)));
    }

    // On a disk that takes half a second per small file, starting, finishing
    // or throwing away a backup keeps the interface thread turning, and the
    // manifests land in the order they were written.
    void manifestsAreWrittenOffTheInterfaceThreadInOrder_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("manifest"); // what the manifest on disk says at the end
        QTest::newRow("still recording") << ""
                                         << "open";
        QTest::newRow("finalized") << "finalize"
                                   << "finalized 2";
        QTest::newRow("discarded") << "discard"
                                   << "none";
    }

    void manifestsAreWrittenOffTheInterfaceThreadInOrder()
    {
        QFETCH(QString, end);
        QFETCH(QString, manifest);
        platform::setRecordDiskDelay(std::chrono::milliseconds(500));
        auto restore = qScopeGuard([] { platform::setRecordDiskDelay(std::chrono::milliseconds(0)); });
        std::shared_ptr<LocalRecordingBackup> backup;
        const double stall = test::longestStallWhile([&] {
            backup = LocalRecordingBackup::create(QStringLiteral("r1"), QStringLiteral("t"), QStringLiteral("meeting"));
            QVERIFY(backup);
            backup->append(QByteArray(3200, '\1'));
            if (end == u"finalize")
                backup->finalize(2);
            else if (end == u"discard")
                backup->discard();
            QTest::qWait(50);
        });
        QVERIFY(backup);
        backup->waitForWrites();
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        const QString path = LocalRecordingBackup::manifestPath(backup->manifestSnapshot().id);
        QString onDisk = QStringLiteral("none");
        if (QFile::exists(path)) {
            const auto read = LiveRecordingBackupManifest::fromJson(readFile(path));
            QVERIFY(read);
            QCOMPARE(read->recordingId, std::optional<QString>(QStringLiteral("r1")));
            onDisk
                = read->finalized ? QStringLiteral("finalized %1").arg(read->durationSeconds) : QStringLiteral("open");
        }
        QCOMPARE(onDisk, manifest);
        QCOMPARE(QFile::exists(backup->pcmPath()), end != u"discard");
    }

    // The audio thread appends while the writer thread writes: every block
    // reaches the file whole and in order.
    void blocksFromTheAudioThreadReachTheFileInOrder()
    {
        auto backup = LocalRecordingBackup::create(std::nullopt, QStringLiteral("t"), QStringLiteral("meeting"));
        QVERIFY(backup);
        constexpr int blocks = 400; // 4 s of 10 ms blocks, less than the ring holds
        constexpr int size = 320;
        std::thread audio([&] {
            for (int i = 0; i < blocks; ++i)
                backup->append(numberedBlock(i, size));
        });
        audio.join();
        backup->finalize(4);
        backup->waitForWrites();
        QList<int> expected;
        for (int i = 0; i < blocks; ++i)
            expected.append(i);
        QCOMPARE(blockIndices(readFile(backup->pcmPath()), size), std::optional(expected));
        QCOMPARE(backup->droppedBytes(), 0);
    }

    // A disk that stalls for a minute (a sleeping network share, a busy
    // drive) costs the only full copy nothing: the ring holds a minute of
    // audio at the recording's rate, and the producer never waits.
    void aMinuteOfStalledDiskLosesNothing()
    {
        auto backup = LocalRecordingBackup::create(std::nullopt, QStringLiteral("t"), QStringLiteral("meeting"));
        QVERIFY(backup);
        constexpr int size = 640; // 20 ms at 16 kHz, 16-bit mono
        constexpr int blocks = 3000; // 60 s
        LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(2000));
        const auto diskBack = qScopeGuard([] { LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(0)); });
        for (int i = 0; i < blocks; ++i)
            backup->append(numberedBlock(i, size));
        LocalRecordingBackup::setDiskDelay(std::chrono::milliseconds(0));
        backup->finalize(60);
        backup->waitForWrites();
        QCOMPARE(backup->droppedBytes(), 0);
        QVERIFY(!backup->gapReason());
        const auto indices = blockIndices(readFile(backup->pcmPath()), size);
        QVERIFY(indices);
        QCOMPARE(indices->size(), blocks);
        QCOMPARE(indices->last(), blocks - 1);
    }

    // A disk that stops answering fills the ring: the producer goes on at
    // once, the blocks that did not fit are counted and reported, and the
    // file holds whole blocks in order.
    void aStalledDiskDropsWholeBlocksAndNeverStallsTheProducer()
    {
        std::promise<void> diskBack;
        std::shared_future<void> diskBackFuture = diskBack.get_future().share();
        QByteArray written; // the writer thread's until waitForIdle
        constexpr int size = 320;
        constexpr int blocks = 100;
        BackupWriter writer(10 * size + 100, [&](const char *data, qint64 n) {
            diskBackFuture.wait();
            written.append(data, n);
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"live backup fell behind and left out \\d+ bytes"_qs));
        auto producing = std::async(std::launch::async, [&] {
            for (int i = 0; i < blocks; ++i)
                writer.push(numberedBlock(i, size).constData(), size);
        });
        const bool producerFinished
            = producing.wait_for(std::chrono::milliseconds(test::within(5000))) == std::future_status::ready;
        diskBack.set_value();
        producing.wait();
        QVERIFY(producerFinished);
        writer.waitForIdle();
        QVERIFY(writer.droppedBytes() >= qint64(blocks - 10) * size); // the ring holds ten
        QCOMPARE(written.size() + writer.droppedBytes(), qint64(blocks) * size);
        const auto indices = blockIndices(written, size);
        QVERIFY(indices && !indices->isEmpty());
        QVERIFY(std::adjacent_find(indices->begin(), indices->end(), std::greater_equal<>()) == indices->end());
        QCOMPARE(indices->first(), 0);

        // Once the disk is back, blocks are taken again.
        QVERIFY(writer.push(numberedBlock(blocks, size).constData(), size));
        writer.waitForIdle();
        QCOMPARE(blockIndices(written, size)->last(), blocks);
    }

    void manifestReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        const QByteArray good
            = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"t","useCaseType":"x",)"
              R"("sampleRate":16000,"channels":1,"createdAt":1.5,"durationSeconds":0,"finalized":false)";
        QTest::newRow("complete") << good + "}" << true;
        QTest::newRow("with recording id") << good + R"(,"recordingId":"r"})" << true;
        QTest::newRow("date as string") << QByteArray(good).replace("1.5", "\"2024-01-01T00:00:00Z\"") + "}" << false;
        QTest::newRow("missing title") << QByteArray(good).replace(R"("title":"t",)", "") + "}" << false;
        QTest::newRow("recording id a number") << good + R"(,"recordingId":5})" << false;
        QTest::newRow("never sent") << good + R"(,"unsent":true})" << true;
        QTest::newRow("never sent, as text") << good + R"(,"unsent":"yes"})" << false;
        QTest::newRow("fractional channels")
            << QByteArray(good).replace(R"("channels":1)", R"("channels":1.5)") + "}" << false;
        QTest::newRow("id not a uuid") << QByteArray(good).replace("6F9619FF-8B86-D011-B42D-00C04FC964FF", "../x") + "}"
                                       << false;
        QTest::newRow("truncated") << good.left(40) << false;
    }
    void manifestReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QCOMPARE(LiveRecordingBackupManifest::fromJson(json).has_value(), valid);
    }

    void audioFormatIsChecked_data()
    {
        QTest::addColumn<QByteArray>("channels");
        QTest::addColumn<QByteArray>("rate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("mono 16 kHz") << QByteArray("1") << QByteArray("16000") << true;
        QTest::newRow("stereo 48 kHz") << QByteArray("2") << QByteArray("48000") << true;
        QTest::newRow("lowest rate") << QByteArray("1") << QByteArray("8000") << true;
        QTest::newRow("highest rate") << QByteArray("2") << QByteArray("192000") << true;
        QTest::newRow("no channels") << QByteArray("0") << QByteArray("16000") << false;
        QTest::newRow("three channels") << QByteArray("3") << QByteArray("16000") << false;
        QTest::newRow("negative channels") << QByteArray("-1") << QByteArray("16000") << false;
        QTest::newRow("65,536 channels") << QByteArray("65536") << QByteArray("16000") << false;
        QTest::newRow("rate too low") << QByteArray("1") << QByteArray("7999") << false;
        QTest::newRow("rate too high") << QByteArray("1") << QByteArray("192001") << false;
        QTest::newRow("rate past 32 bits") << QByteArray("1") << QByteArray("4294967296") << false;
        QTest::newRow("huge rate") << QByteArray("2") << QByteArray("1e300") << false;
        QTest::newRow("negative rate") << QByteArray("1") << QByteArray("-16000") << false;
    }
    void audioFormatIsChecked()
    {
        QFETCH(QByteArray, channels);
        QFETCH(QByteArray, rate);
        QFETCH(bool, accepted);
        const QByteArray json = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"t","useCaseType":"x",)"
                                R"("sampleRate":)"
            + rate + R"(,"channels":)" + channels + R"(,"createdAt":1.5,"durationSeconds":0,"finalized":false})";
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"live backup was refused"_qs));
        QCOMPARE(LiveRecordingBackupManifest::fromJson(json).has_value(), accepted);

        // A manifest built in memory is checked again before its audio is written out.
        auto m = manifestOnDisk(1, 4);
        m.channels = int(channels.toDouble());
        m.sampleRate = rate.toDouble();
        QTemporaryDir dir;
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"live backup was not exported"_qs));
        QCOMPARE(LocalRecordingBackup::exportWAV(m, dir.filePath(u"out.wav"_qs)), accepted);
    }

    void audioBeyondWavSizesIsNotExported()
    {
        // A sparse file: 4 GiB of audio takes no room on the disk.
        auto m = manifestOnDisk(1, 0);
        QFile pcm(LocalRecordingBackup::pcmPath(m.id));
        QVERIFY(pcm.open(QIODevice::WriteOnly));
        QVERIFY(pcm.resize(qint64(std::numeric_limits<quint32>::max()) - 35));
        pcm.close();
        QTemporaryDir dir;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"larger than a WAV file holds"_qs));
        QVERIFY(!LocalRecordingBackup::exportWAV(m, dir.filePath(u"out.wav"_qs)));
        QVERIFY(QFile::remove(LocalRecordingBackup::pcmPath(m.id)));
    }

    void listingSortsPrunesAndSkips()
    {
        const auto older = manifestOnDisk(100, 10);
        const auto newer = manifestOnDisk(200, 10);
        const auto tie = manifestOnDisk(100, 10);
        const auto empty = manifestOnDisk(300, 0);
        const auto missing = manifestOnDisk(300, -1);
        writeFile(LocalRecordingBackup::directory() + QStringLiteral("/broken.json"), "{\"id\":");
        const QUuid orphan = QUuid::createUuid();
        const QString orphanPcm = LocalRecordingBackup::pcmPath(orphan);
        writeFile(orphanPcm, "abcd");

        const auto listed = LocalRecordingBackup::listAll();
        QCOMPARE(listed.size(), 4);
        // Audio without a manifest is listed from itself, dated by its file (now).
        QCOMPARE(listed.at(0).id, orphan);
        QCOMPARE(listed.at(1).id, newer.id);
        // Equal dates keep the folder's order (file names are sorted).
        const bool olderFirst
            = LocalRecordingBackup::manifestPath(older.id) < LocalRecordingBackup::manifestPath(tie.id);
        QCOMPARE(listed.at(2).id, olderFirst ? older.id : tie.id);

        QVERIFY(!QFile::exists(LocalRecordingBackup::manifestPath(empty.id)));
        QVERIFY(!QFile::exists(LocalRecordingBackup::pcmPath(empty.id)));
        QVERIFY(!QFile::exists(LocalRecordingBackup::manifestPath(missing.id)));
        QVERIFY(QFile::exists(LocalRecordingBackup::directory() + QStringLiteral("/broken.json")));
        QVERIFY(QFile::exists(orphanPcm));
    }

    // No audio on disk goes unlisted, whatever became of the manifest beside
    // it, and a manifest that cannot say the service confirmed the audio
    // reads as unconfirmed: its audio, the recording id it names and the
    // title it gives are kept, so the recovery still judges it.
    void everyBackupIsListed_data()
    {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<bool>("keepsRecordingId");
        QTest::newRow("no manifest (a crash at the start)") << "none" << false;
        QTest::newRow("a manifest cut short") << "truncated" << false;
        QTest::newRow("a manifest naming another backup") << "otherId" << false;
        QTest::newRow("a manifest naming a backup that lies beside it") << "siblingId" << false;
        QTest::newRow("unconfirmed mark as text") << "markText" << true;
        QTest::newRow("unconfirmed mark null") << "markNull" << true;
        QTest::newRow("unconfirmed mark as a number") << "markNumber" << true;
        QTest::newRow("unconfirmed, whole") << "unconfirmed" << true;
    }
    void everyBackupIsListed()
    {
        QFETCH(QString, manifest);
        QFETCH(bool, keepsRecordingId);
        const QUuid id = QUuid::createUuid();
        writeFile(LocalRecordingBackup::pcmPath(id), QByteArray(64000, '\2'));
        LiveRecordingBackupManifest m;
        m.id = id;
        m.recordingId = QStringLiteral("r1");
        m.title = QStringLiteral("Standup");
        m.useCaseType = QStringLiteral("meeting");
        m.createdAt = 50;
        m.unconfirmed = true;
        QByteArray json = m.toJson();
        // Another backup, whole, with audio and a manifest of its own.
        const auto sibling = manifestOnDisk(10, 3200, QStringLiteral("r9"));
        if (manifest == u"truncated") {
            json = json.left(json.size() / 2);
        } else if (manifest == u"otherId" || manifest == u"siblingId") {
            LiveRecordingBackupManifest other = m;
            other.id = manifest == u"otherId" ? QUuid::createUuid() : sibling.id;
            json = other.toJson();
        } else if (manifest.startsWith(u"mark")) {
            const QByteArray value = manifest == u"markText" ? "\"yes\"" : manifest == u"markNull" ? "null" : "1";
            json.replace("\"unconfirmed\":true", "\"unconfirmed\":" + value);
        }
        if (manifest != u"none")
            writeFile(LocalRecordingBackup::manifestPath(id), json);

        const auto listed = LocalRecordingBackup::listAll();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).id, id);
        const LiveRecordingBackupManifest &found = listed.at(0);
        QVERIFY(found.unconfirmed);
        QCOMPARE(found.recordingId.has_value(), keepsRecordingId);
        if (keepsRecordingId) {
            QCOMPARE(*found.recordingId, QStringLiteral("r1"));
            QCOMPARE(found.title, QStringLiteral("Standup"));
        }
        QCOMPARE(LocalRecordingBackup::effectiveDuration(found), 2.0);
        // The other backup is listed as its own manifest says, and nothing was removed.
        QCOMPARE(listed.at(1), sibling);
        QVERIFY(QFile::exists(LocalRecordingBackup::pcmPath(id)));
        QVERIFY(QFile::exists(LocalRecordingBackup::pcmPath(sibling.id)));
        QVERIFY(QFile::exists(LocalRecordingBackup::manifestPath(sibling.id)));
    }

    // A live recording's backup before its first audio is empty, and a scan
    // then (a sign-in, the launch's recovery pass) must leave both its files
    // on disk.
    void emptyBackupsInUseAreNotPruned()
    {
        auto backup
            = LocalRecordingBackup::create(QStringLiteral("r1"), QStringLiteral("Standup"), QStringLiteral("meeting"));
        QVERIFY(backup);
        const QUuid id = backup->manifestSnapshot().id;
        backup->waitForWrites(); // the manifest is on disk, no audio yet
        QVERIFY(LocalRecordingBackup::listAll().isEmpty());
        QVERIFY(QFile::exists(LocalRecordingBackup::manifestPath(id)));
        QVERIFY(QFile::exists(LocalRecordingBackup::pcmPath(id)));
        // The audio that comes after the scan reaches the file the backup names.
        backup->append(QByteArray(3200, 'a'));
        backup->finalize(0.1);
        backup->waitForWrites();
        QCOMPARE(QFileInfo(LocalRecordingBackup::pcmPath(id)).size(), 3200);
        backup.reset();
        QCOMPARE(LocalRecordingBackup::listAll().size(), 1);
    }

    void effectiveDurationFromTheFile()
    {
        auto m = manifestOnDisk(1, 96000);
        QCOMPARE(LocalRecordingBackup::effectiveDuration(m), 3.0);
        m.sampleRate = 0;
        QCOMPARE(LocalRecordingBackup::effectiveDuration(m), 0.0);
    }

    void wavExport()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("out.wav"));
        writeFile(wav, QByteArray(1000, 'o')); // replaced
        auto m = manifestOnDisk(1, 1);
        m.sampleRate = 16000.7;
        QVERIFY(LocalRecordingBackup::exportWAV(m, wav));
        const QByteArray bytes = readFile(wav);
        QCOMPARE(bytes.size(), 45);
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(p + 4), 37u);
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(p + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(p + 24), 16000u);
        QCOMPARE(qFromLittleEndian<quint32>(p + 28), 32000u);
        QCOMPARE(qFromLittleEndian<quint16>(p + 32), quint16(2));
        QCOMPARE(qFromLittleEndian<quint16>(p + 34), quint16(16));
        QCOMPARE(qFromLittleEndian<quint32>(p + 40), 1u);
        QCOMPARE(bytes.at(44), '\1');

        // No audio, or a damaged rate: no file claims success.
        QVERIFY(!LocalRecordingBackup::exportWAV(manifestOnDisk(1, 0), wav));
        auto bad = manifestOnDisk(1, 4);
        bad.sampleRate = std::numeric_limits<double>::infinity();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"live backup was not exported"_qs));
        QVERIFY(!LocalRecordingBackup::exportWAV(bad, wav));
    }

    void truncatedAudioIsRecoveredAsFarAsItGoes()
    {
        // A crash mid-write leaves an unfinalized manifest and an odd-sized file:
        // everything on disk is still listed and exported.
        auto m = manifestOnDisk(5, 32001);
        const auto listed = LocalRecordingBackup::listAll();
        QCOMPARE(listed.size(), 1);
        QVERIFY(!listed.first().finalized);
        QVERIFY(LocalRecordingBackup::effectiveDuration(listed.first()) > 1.0);
        QTemporaryDir dir;
        QVERIFY(LocalRecordingBackup::exportWAV(listed.first(), dir.filePath(QStringLiteral("a.wav"))));
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("a.wav"))).size(), 44 + 32001);
    }

    // A disk that fills up mid-recording: the backup tells of the gap and
    // keeps every whole block that reached it, takes blocks again once the
    // disk has room, and what it holds plays as its WAV export.
    void aFullDiskLeavesAGapAndKeepsWhatItTook()
    {
        const test::SmallDisk disk(LocalRecordingBackup::directory(), 64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(QStringLiteral("needs a small filesystem to fill: ") + disk.whyNot()));
        const QString fillerPath = LocalRecordingBackup::directory() + QStringLiteral("/filler");
        writeFile(fillerPath, QByteArray(16 * 1024, 'f'));
        auto backup = LocalRecordingBackup::create(std::nullopt, QStringLiteral("t"), QStringLiteral("meeting"));
        QVERIFY(backup);
        constexpr int size = 3200; // 0.1 s
        int blocks = 0;
        QByteArray sent;
        while (!backup->gapReason() && blocks < 100) {
            sent += numberedBlock(blocks, size);
            backup->append(numberedBlock(blocks++, size));
            backup->waitForWrites();
        }
        QCOMPARE(backup->gapReason(), std::optional<QString>(QStringLiteral("the disk is full")));
        const QByteArray beforeGap = readFile(backup->pcmPath());
        QVERIFY(beforeGap.size() > 10 * size);
        QCOMPARE(beforeGap, sent.left(beforeGap.size()));

        // Room again: later blocks follow the gap, whole.
        QVERIFY(QFile::remove(fillerPath));
        for (int i = 0; i < 3; ++i)
            backup->append(numberedBlock(100 + i, size));
        backup->finalize(10);
        backup->waitForWrites();
        const QByteArray kept = readFile(backup->pcmPath());
        QCOMPARE(kept.left(beforeGap.size()), beforeGap);
        QCOMPARE(blockIndices(kept.mid(beforeGap.size()), size), std::optional(QList<int> {100, 101, 102}));
        QCOMPARE(backup->gapReason(), std::optional<QString>(QStringLiteral("the disk is full")));

        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("kept.wav"));
        QVERIFY(LocalRecordingBackup::exportWAV(backup->manifestSnapshot(), wav));
        const auto decoded = test::decodeWithTheAppsDecoder(wav);
        QVERIFY2(decoded.ok, qPrintable(decoded.error));
        QVERIFY2(
            std::abs(decoded.seconds - kept.size() / 32000.0) < 0.01, qPrintable(QString::number(decoded.seconds)));
    }
};

QTEST_GUILESS_MAIN(TestLocalBackup)
#include "tst_localbackup.moc"
