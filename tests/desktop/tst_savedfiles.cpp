// A finished download moved where the user chose: whole or not at all, with
// the mode a file written there would have, across file systems too.
#include "platform/SavedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quillet;

namespace {

// Uses lstat(), so a symbolic link is described itself and not its target. A path that cannot be
// read gives -1, which matches neither 0600 nor a mode expected of a moved file.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Tells two file systems apart by device number, following links; 0 stands for a path that cannot
// be read.
dev_t deviceOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
}

// Sets the mode with chmod() because the umask cuts down what open() asks for: under 027 a new
// file could not come out as 0604.
bool writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Runs moveFileIntoPlace() once per row of the data table, under a umask that is set for the whole
// class and put back at the end.
class SavedFilesTest : public QObject
{
    Q_OBJECT

    mode_t m_umask = 0;

private Q_SLOTS:
    // With 027 a new file gets 0666 less 027, which is 0640. That differs from the download's 0600
    // and the earlier file's 0604, so the resulting mode shows which of the three it came from.
    void initTestCase() { m_umask = ::umask(027); }
    void cleanupTestCase() { ::umask(m_umask); }

    void moveIntoPlace_data()
    {
        QTest::addColumn<QString>("place"); // what lies where the user chose
        QTest::addColumn<bool>("otherFileSystem");
        QTest::addColumn<int>("mode"); // of the file in place; -1: nothing moved
        QTest::newRow("new file") << "nothing" << false << 0640;
        QTest::newRow("earlier file keeps its mode") << "file" << false << 0604;
        QTest::newRow("a link: its file is replaced") << "link" << false << 0604;
        QTest::newRow("missing folder") << "no folder" << false << -1;
        QTest::newRow("another file system, new file") << "nothing" << true << 0640;
        QTest::newRow("another file system, earlier file") << "file" << true << 0604;
    }

    void moveIntoPlace()
    {
        QFETCH(QString, place);
        QFETCH(bool, otherFileSystem);
        QFETCH(int, mode);
        QTemporaryDir scratch;
        // Memory-backed, so on another file system than the temporary folder
        // on the machines this runs on.
        QTemporaryDir chosenDir(otherFileSystem ? QStringLiteral("/dev/shm/savedfiles-XXXXXX") : QString());
        QVERIFY(scratch.isValid());
        // A row that asks for another file system proves nothing when both folders share a device,
        // so it is skipped rather than passed.
        if (otherFileSystem && (!chosenDir.isValid() || deviceOf(scratch.path()) == deviceOf(chosenDir.path())))
            QSKIP("no /dev/shm on another file system than the temporary folder here");
        QVERIFY(chosenDir.isValid());

        const QString from = scratch.filePath(QStringLiteral("download.part"));
        QVERIFY(writeFile(from, "new bytes", 0600));
        QString chosen = chosenDir.filePath(QStringLiteral("saved.mp3"));
        const QString earlier = chosenDir.filePath(QStringLiteral("earlier.mp3"));
        if (place == QLatin1String("file") || place == QLatin1String("link"))
            QVERIFY(writeFile(place == QLatin1String("file") ? chosen : earlier, "earlier bytes", 0604));
        if (place == QLatin1String("link"))
            QVERIFY(QFile::link(earlier, chosen));
        if (place == QLatin1String("no folder"))
            chosen = chosenDir.filePath(QStringLiteral("missing/saved.mp3"));

        // An empty optional means the move succeeded; otherwise it holds a text saying what
        // failed.
        const std::optional<QString> failure = platform::moveFileIntoPlace(from, chosen);
        if (mode < 0) {
            QVERIFY(failure);
            QVERIFY(!failure->isEmpty());
            // The download stays, still private, for its owner to remove.
            QCOMPARE(contentOf(from), QByteArray("new bytes"));
            QCOMPARE(modeOf(from), 0600);
            QVERIFY(!QFile::exists(chosen));
            return;
        }
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QVERIFY(!QFile::exists(from));
        // Through a link the new bytes must land in the file it points to, so content and mode are
        // checked there and the link itself must survive.
        const QString inPlace = place == QLatin1String("link") ? earlier : chosen;
        QCOMPARE(contentOf(inPlace), QByteArray("new bytes"));
        QCOMPARE(modeOf(inPlace), mode);
        if (place == QLatin1String("link"))
            QVERIFY(QFileInfo(chosen).isSymLink());
        // Hidden files are counted as well, so a temporary file left beside the result shows up.
        // The link row expects two entries, the link and its target.
        QCOMPARE(QDir(chosenDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
            place == QLatin1String("link") ? 2 : 1);
    }
};

QTEST_GUILESS_MAIN(SavedFilesTest)
#include "tst_savedfiles.moc"
