/*
 * Checks how a chooser set to saving turns a typed name into a file to save, first through
 * savePath alone and then with real temporary folders. A save is normally openFolder, setFileName,
 * then save; the folder's listing and the look at the disk end after those calls return, so
 * results are awaited with the QTRY macros. A free name ends in the chosen signal with a file URL.
 * A taken one opens a question, which replace() answers with that signal and keep() without it. A
 * typed name that is a folder is entered instead.
 */
#include "design/FileChooserModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using namespace quillet;

// The app's own dialog choosing where a file is saved: what a typed name
// means, and that a name already taken is only given back once the user
// agrees to replace it.
class SaveChooserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedNames_data();
    void typedNames();
    void takenNamesAsk_data();
    void takenNamesAsk();
    void aTypedFolderIsEntered();
    void aPickedFileNamesTheSave();
    void returnAtOnceSavesWhereTheDialogOpened();
    void aSaveLeftBeforeItsLookEndsChoosesNothing();
};

void SaveChooserTest::typedNames_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("path");
    const QString home = QDir::homePath();
    QTest::newRow("bare name") << "/data/Downloads"
                               << "plain.md"
                               << ""
                               << "/data/Downloads/plain.md";
    QTest::newRow("full path") << "/data/Downloads"
                               << "/elsewhere/x/plain.md"
                               << ""
                               << "/elsewhere/x/plain.md";
    // A leading "~" stands for the home folder, so the open folder plays no part; the expected
    // path is built from the home of whoever runs the test.
    QTest::newRow("home path") << "/data/Downloads"
                               << "~/notes.md"
                               << "" << home + "/notes.md";
    // The ".." is resolved in the result: /data/Downloads with ../up.md gives /data/up.md, not a
    // path that still holds the dots.
    QTest::newRow("relative path") << "/data/Downloads"
                                   << "../up.md"
                                   << ""
                                   << "/data/up.md";
    QTest::newRow("suffix added") << "/data"
                                  << "notes"
                                  << "json"
                                  << "/data/notes.json";
    QTest::newRow("own extension kept") << "/data"
                                        << "notes.md"
                                        << "json"
                                        << "/data/notes.md";
    // Spaces alone are no name. The answer is an empty path, and the suffix must not turn them
    // into a file name.
    QTest::newRow("blank") << "/data"
                           << "   "
                           << "json"
                           << "";
    QTest::newRow("nothing") << "/data"
                             << ""
                             << ""
                             << "";
}

void SaveChooserTest::typedNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, typed);
    QFETCH(QString, suffix);
    QFETCH(QString, path);
    // Called without a chooser object, so no listing or earlier folder can affect the answer.
    QCOMPARE(FileChooserModel::savePath(folder, typed, suffix), path);
}

void SaveChooserTest::takenNamesAsk_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("saved");
    // Relative to the chooser's folder; "<other>" stands for a second folder.
    QTest::newRow("free name") << "fresh.md" << false << false << "fresh.md";
    QTest::newRow("existing file") << "notes.md" << true << false << "notes.md";
    QTest::newRow("link to a file elsewhere") << "link.md" << true << true << "link.md";
    // A check that follows the link finds no file and would call this name free. The link itself
    // already takes the name, so the question must still be asked.
    QTest::newRow("link to nothing") << "dangling.md" << true << true << "dangling.md";
    // The name is looked for in the folder it spells out, not in the one that is open.
    QTest::newRow("full path of an existing file") << "<other>/kept.md" << true << false << "<other>/kept.md";
    QTest::newRow("full path, free") << "<other>/new.md" << false << false << "<other>/new.md";
}

void SaveChooserTest::takenNamesAsk()
{
    QFETCH(QString, typed);
    QFETCH(bool, asks);
    QFETCH(bool, link);
    QFETCH(QString, saved);
    QTemporaryDir folder;
    QTemporaryDir other;
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(folder.filePath("notes.md"), "earlier notes");
    write(other.filePath("kept.md"), "kept");
    write(other.filePath("target.md"), "someone else's");
    QVERIFY(QFile::link(other.filePath("target.md"), folder.filePath("link.md")));
    // "gone.md" is not created in the other folder, so this link points at nothing.
    QVERIFY(QFile::link(other.filePath("gone.md"), folder.filePath("dangling.md")));
    typed.replace("<other>", other.path());
    saved.replace("<other>", other.path());
    // filePath returns an absolute name unchanged and joins a relative one to the folder, so one
    // line serves both kinds of case.
    const QString expected = QDir(folder.path()).filePath(saved);

    FileChooserModel chooser;
    chooser.setSaving(true);
    QSignalSpy chosen(&chooser, &FileChooserModel::chosen);
    QSignalSpy asking(&chooser, &FileChooserModel::askingToReplaceChanged);
    chooser.openFolder(folder.path());
    // Wait until the chooser has entered the folder, so that the save below starts from a settled
    // state.
    QTRY_COMPARE(chooser.folder(), folder.path());
    chooser.setFileName(typed);
    chooser.save();
    if (!asks) {
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toUrl(), QUrl::fromLocalFile(expected));
        QVERIFY(!chooser.isAskingToReplace());
        return;
    }
    QTRY_VERIFY(chooser.isAskingToReplace());
    QCOMPARE(chooser.replaceIsLink(), link);
    QCOMPARE(chooser.replaceName(), QFileInfo(expected).fileName());
    QCOMPARE(chosen.size(), 0);
    // Saving again while the question is open asks nothing more.
    chooser.save();
    // keep() declines: the question closes and nothing is chosen. The save after it must ask
    // again, so declining leaves no lasting answer behind.
    chooser.keep();
    QVERIFY(!chooser.isAskingToReplace());
    QCOMPARE(chosen.size(), 0);

    chooser.save();
    QTRY_VERIFY(chooser.isAskingToReplace());
    chooser.replace();
    // A plain comparison, without waiting: replace() has to send the choice before it returns.
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toUrl(), QUrl::fromLocalFile(expected));
    QVERIFY(!chooser.isAskingToReplace());
    // Four changes: opened by the first save, closed by keep(), opened by the later save, closed
    // by replace(). The save made while the question was open adds none.
    QCOMPARE(asking.size(), 4);
}

void SaveChooserTest::aTypedFolderIsEntered()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("sub"));
    FileChooserModel chooser;
    chooser.setSaving(true);
    // With a suffix set, "sub" could also be read as the new file sub.json. An existing folder of
    // the typed name must win.
    chooser.setDefaultSuffix("json");
    QSignalSpy chosen(&chooser, &FileChooserModel::chosen);
    chooser.openFolder(folder.path());
    QTRY_COMPARE(chooser.folder(), folder.path());
    chooser.setFileName("sub");
    chooser.save();
    QTRY_COMPARE(chooser.folder(), folder.filePath("sub"));
    // The name is cleared on entering, or the next save would look for "sub" inside "sub".
    QCOMPARE(chooser.fileName(), QString());
    QCOMPARE(chosen.size(), 0);
}

void SaveChooserTest::aPickedFileNamesTheSave()
{
    QTemporaryDir folder;
    QFile file(folder.filePath("old.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir(folder.path()).mkdir("a folder"));
    FileChooserModel chooser;
    chooser.setSaving(true);
    chooser.setFileName("proposed.txt");
    QSignalSpy chosen(&chooser, &FileChooserModel::chosen);
    chooser.openFolder(folder.path());
    // Folders are listed before files, so row 0 is "a folder" and row 1 is old.txt; the rows used
    // below rely on that.
    QTRY_COMPARE(chooser.rowCount(), 2);
    QCOMPARE(chooser.currentIndex(), -1); // nothing picked yet
    chooser.setCurrentIndex(0); // the folder: the name stays
    QCOMPARE(chooser.fileName(), "proposed.txt");
    chooser.setCurrentIndex(1);
    QCOMPARE(chooser.fileName(), "old.txt");
    // Opening it (a double click) saves over it only after asking.
    chooser.open(1);
    QTRY_VERIFY(chooser.isAskingToReplace());
    QCOMPARE(chosen.size(), 0);
}

// Return pressed before the folder's listing has come saves in the folder the
// dialog was opened in, never where it last was nor beside the process; a
// folder that is not there is where the save is tried (and fails, told).
void SaveChooserTest::returnAtOnceSavesWhereTheDialogOpened()
{
    // Visiting this folder first gives the chooser a last folder, the wrong place that a hasty
    // save could fall back on.
    QTemporaryDir earlier;
    QTemporaryDir folder;
    FileChooserModel chooser;
    chooser.setSaving(true);
    chooser.openFolder(earlier.path());
    QTRY_COMPARE(chooser.folder(), earlier.path());
    QSignalSpy chosen(&chooser, &FileChooserModel::chosen);
    chooser.openFolder(QUrl::fromLocalFile(folder.path()).toString());
    chooser.setFileName("quick.md");
    // There is no wait between openFolder and save here; the name must be joined to the folder
    // asked for, although its listing may not have come.
    chooser.save();
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toUrl(), QUrl::fromLocalFile(folder.filePath("quick.md")));

    // This chooser has not listed a folder yet, so the requested path is its one source for the
    // place. The folder's absence does not hold back the signal.
    FileChooserModel fresh;
    fresh.setSaving(true);
    QSignalSpy freshChosen(&fresh, &FileChooserModel::chosen);
    fresh.openFolder(folder.filePath("missing"));
    fresh.setFileName("quick.md");
    fresh.save();
    QTRY_COMPARE(freshChosen.size(), 1);
    QCOMPARE(freshChosen.first().first().toUrl(), QUrl::fromLocalFile(folder.filePath("missing/quick.md")));
}

// The dialog closed (or the question declined) while the disk was looked at:
// that save chooses nothing; only the next one does.
void SaveChooserTest::aSaveLeftBeforeItsLookEndsChoosesNothing()
{
    QTemporaryDir folder;
    FileChooserModel chooser;
    chooser.setSaving(true);
    chooser.openFolder(folder.path());
    QTRY_COMPARE(chooser.folder(), folder.path());
    QSignalSpy chosen(&chooser, &FileChooserModel::chosen);
    // Every worker held, so the look cannot end before the dialog closes.
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore gate;
    // One blocking job for each thread the pool may run: with 8 threads, 8 jobs wait on the gate
    // and the look started by save() stays queued behind them.
    const int workers = pool->maxThreadCount();
    for (int i = 0; i < workers; ++i)
        pool->start([&gate] { gate.acquire(); });
    chooser.setFileName("left.md");
    chooser.save();
    chooser.keep();
    // The jobs must be let go before waitForDone, which would otherwise wait for ever. That wait
    // also keeps the gate alive until the last job has used it.
    gate.release(workers);
    // The look at the disk ends, and its answer is handed back.
    pool->waitForDone();
    // waitForDone delivers no events, so the worker's answer may still sit in this thread's queue.
    // It is delivered by hand; without that, the check would pass merely because nothing had
    // arrived.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(chosen.size(), 0);
    chooser.setFileName("next.md");
    chooser.save();
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toUrl(), QUrl::fromLocalFile(folder.filePath("next.md")));
}

QTEST_GUILESS_MAIN(SaveChooserTest)
#include "tst_savechooser.moc"
