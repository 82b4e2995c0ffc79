/*
 * Creates files and folders through the application's code, in folders set apart for the tests,
 * and reads back the permission bits left on disk. Files are expected at 0600 and folders at 0700.
 * The umask is process-wide state that the tests share: it is set once to 022, and one test opens
 * it to 0 and puts it back. Work that may still be under way is flushed or waited for before a
 * mode is read.
 */
#include "../content/ToneFile.h"
#include "../live/IsolatedData.h"
#include "library/ImportJournal.h"
#include "live/LocalRecordingBackup.h"
#include "recorder/PendingUpload.h"
#include "platform/PrivateFiles.h"
#include "service/ScratchFolder.h"
#include "platform/SearchIndexStore.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quillet;

/// What the application keeps about the user's recordings is theirs alone:
/// files 0600 in folders 0700, whatever the umask lets others see.
class TestPrivateFiles : public QObject
{
    Q_OBJECT

    static int mode(const QString &path)
    {
        // A failed stat() gives -1, which equals no expected mode, so a file that was never made
        // fails its comparison. The mask 07777 keeps the setuid, setgid and sticky bits, so a
        // stray one of those fails it too.
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return int(info.st_mode & 07777);
    }

    static QString dataFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Quillet"_qs;
    }

private Q_SLOTS:
    // Under 022 a plainly created file comes out 0644 and a folder 0755, so 0600 and 0700 cannot
    // be the umask's doing.
    void initTestCase()
    {
        test::isolateDataFolder();
        ::umask(022);
    }

    void searchIndex()
    {
        LocalSearchIndex index;
        QVERIFY(index.upsert({{u"recording/r1"_qs, u"app.quillet.recording"_qs, u"T"_qs, {}, {}}}));
        index.flush();
        QCOMPARE(mode(index.path()), 0600);
        QCOMPARE(mode(dataFolder()), 0700);
    }

    void pendingUploadRecords()
    {
        PendingUploadStore store(PendingUploadStore::defaultDirectory());
        PendingUpload upload;
        upload.audioFilename = u"6F9619FF-8B86-D011-B42D-00C04FC964FF.m4a"_qs;
        upload.title = u"T"_qs;
        upload.useCaseRaw = u"general"_qs;
        upload.createdAt = QDateTime::currentDateTimeUtc();
        QVERIFY(store.save(upload));
        QCOMPARE(mode(store.directory()), 0700);
        // The record is named after the audio file, with .json in place of .m4a.
        QCOMPARE(mode(store.directory() + u"/6F9619FF-8B86-D011-B42D-00C04FC964FF.json"_qs), 0600);
    }

    void recordings()
    {
        // The folder the recorder writes to, made as the recorder makes it.
        const QString folder = PendingUploadStore::defaultDirectory();
        QVERIFY(makePrivateFolder(folder));
        QCOMPARE(mode(folder), 0700);
        const QString path = folder + u"/0A000000-0000-0000-0000-000000000000.m4a"_qs;
        QString error;
        QVERIFY2(!test::writeToneFile(path, 0.2, 0.5f, &error).isEmpty(), qPrintable(error));
        QCOMPARE(mode(path), 0600);
    }

    void liveBackups()
    {
        auto backup = LocalRecordingBackup::create(std::nullopt, u"T"_qs, u"general"_qs, 16000, 1);
        QVERIFY(backup);
        backup->append(QByteArray(64, '\1'));
        backup->finalize(0.1);
        backup->waitForWrites();
        QCOMPARE(mode(LocalRecordingBackup::directory()), 0700);
        QCOMPARE(mode(backup->pcmPath()), 0600);
        QCOMPARE(mode(LocalRecordingBackup::manifestPath(backup->manifestSnapshot().id)), 0600);
    }

    // The import journal (it names the user's file) and the cache of upload
    // bodies, made under a umask that hides nothing.
    void importsAndCacheUnderAnOpenUmask()
    {
        QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        const mode_t before = ::umask(0);
        ImportJournal journal;
        ImportJournal::Entry entry;
        entry.recordingId = u"r1"_qs;
        entry.sourcePath = u"/home/someone/interview.m4a"_qs;
        const bool begun = journal.begin(entry);
        const QString scratch = ScratchFolder::path();
        ::umask(before);
        // Checked only once the umask is back: a failing QVERIFY returns from the function at once
        // and would leave umask 0 to the tests that follow.
        QVERIFY(begun);
        QCOMPARE(mode(ImportJournal::defaultDirectory()), 0700);
        QCOMPARE(mode(ImportJournal::defaultDirectory() + u'/' + entry.key + u".json"_qs), 0600);
        QVERIFY(!scratch.isEmpty());
        QCOMPARE(mode(scratch), 0700);
        QCOMPARE(mode(cache.path() + u"/Quillet"_qs), 0700);
    }

    void existingFolderIsMadePrivate()
    {
        const QString folder = dataFolder() + u"/Shared"_qs;
        QVERIFY(QDir().mkpath(folder));
        // Qt keeps one hex digit each for owner, user, group and others, so 0x7755 is 0755 on
        // disk: a folder others can list until makePrivateFolder() narrows it.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        QVERIFY(makePrivateFolder(folder));
        QCOMPARE(mode(folder), 0700);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
