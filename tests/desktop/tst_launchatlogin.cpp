/*
 * Checks starting the application at login through a desktop entry in the user's autostart folder,
 * and the launcher entry written by the install script. XdgAutostartLoginItem is tested directly
 * for the quoting of its Exec line and for which entries read as on. LaunchAtLogin sits on top and
 * takes requests that finish later, so tests call waitForRequests, or turn the event loop, before
 * they look at the file or the state. Temporary folders take the place of the user's own, and a
 * slow fake shows whether the calling thread is held up.
 */
#include "platform/DesktopEntry.h"
#include "platform/LaunchAtLogin.h"
#include "StallWatch.h"
#include "TestTime.h"
#include "platform/XdgAutostartLoginItem.h"

#include <thread>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillet;

namespace {

// The desktop's entry on a disk that takes half a second per read or write.
class SlowLoginItem : public FakeLoginItem
{
public:
    [[nodiscard]] bool isEnabled() const override
    {
        wait();
        return FakeLoginItem::isEnabled();
    }
    bool enable(QString &error) override
    {
        wait();
        return FakeLoginItem::enable(error);
    }
    bool disable(QString &error) override
    {
        wait();
        return FakeLoginItem::disable(error);
    }

private:
    // Blocks whichever thread calls it. Were the entry read or written on the interface thread,
    // the sleep would show up there as a stall of about 500 ms.
    static void wait() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }
};

} // namespace

class TestLaunchAtLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void execLineQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << u"/usr/bin/quillet"_qs << u"/usr/bin/quillet"_qs;
        QTest::newRow("space") << u"/opt/My Apps/quillet"_qs << u"\"/opt/My Apps/quillet\""_qs;
        // Inside quotes \ " ` $ take a backslash; the file then doubles every backslash.
        QTest::newRow("quote and dollar") << u"/opt/a\"b$HOME/quillet"_qs << u"\"/opt/a\\\\\"b\\\\$HOME/quillet\""_qs;
        // One backslash becomes two by quoting and four by the file's doubling; the literal here
        // shows eight because C++ escapes each of them again.
        QTest::newRow("backslash") << u"/opt/a\\b/quillet"_qs << u"\"/opt/a\\\\\\\\b/quillet\""_qs;
        // The semicolon needs the quotes but no backslash, while each backtick gets one backslash
        // that is then doubled.
        QTest::newRow("backtick and semicolon")
            << u"/tmp/x`id`;rm/quillet"_qs << u"\"/tmp/x\\\\`id\\\\`;rm/quillet\""_qs;
        // A single percent sign would start a field code such as %u, so it is doubled. It does not
        // call for quotes by itself.
        QTest::newRow("percent") << u"/opt/100%/quillet"_qs << u"/opt/100%%/quillet"_qs;
        // The line break is written as backslash and n, with a single backslash, so the value
        // stays on one line of the file.
        QTest::newRow("newline") << u"/opt/a\nb/quillet"_qs << u"\"/opt/a\\nb/quillet\""_qs;
    }

    void execLineQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QTemporaryDir config;
        XdgAutostartLoginItem item(program, config.path());
        QString error;
        QVERIFY(item.enable(error));
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        // Whole lines are compared, so an Exec value broken by a raw line break, or followed by
        // anything more, does not match.
        QVERIFY(lines.contains(u"Exec="_qs + exec));
        QVERIFY(lines.contains(u"Type=Application"_qs));
    }

    void writesAndRemovesTheAutostartEntry()
    {
        QTemporaryDir config;
        // Has to be set before LaunchAtLogin is made, since that is given no folder and finds the
        // user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        LaunchAtLogin launch; // the user's autostart folder, as the application uses it
        const QString entry = config.filePath(u"autostart/quillet.desktop"_qs);
        QSignalSpy changed(&launch, &LaunchAtLogin::enabledChanged);
        // The first reading of the entry is a request as well; the state means something once it
        // is done.
        launch.waitForRequests();
        QVERIFY(!launch.isEnabled());

        launch.setLaunchAtLogin(true);
        launch.waitForRequests();
        QVERIFY(QFile::exists(entry));
        QVERIFY(launch.isEnabled());
        // Read in a scope of its own, so the file is closed again before the next request.
        const QByteArray written = [&] {
            QFile f(entry);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        launch.setLaunchAtLogin(true); // already on: left as it is
        launch.waitForRequests();
        QFile again(entry);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), written);

        launch.setLaunchAtLogin(false);
        launch.waitForRequests();
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!launch.isEnabled());
        launch.setLaunchAtLogin(false); // off already: nothing to do, no message
        launch.waitForRequests();
        // Four toggles give four signals, including the two that found the state already as asked.
        // The first reading, which found it off, adds none.
        QCOMPARE(changed.size(), 4);
    }

    void entriesTheDesktopSkipsReadAsOff_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("ours") << QByteArray("[Desktop Entry]\nType=Application\nExec=quillet\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nExec=quillet\nHidden=true\n")
                                << false;
        QTest::newRow("switched off") << QByteArray(
            "[Desktop Entry]\nType=Application\nExec=quillet\nX-GNOME-Autostart-enabled=false\n")
                                      << false;
        // The same keys as the first row, but in a group that does not describe a desktop entry.
        QTest::newRow("other group only") << QByteArray("[Other]\nType=Application\nExec=quillet\n") << false;
        // Cut off in the middle of a key, as after an interrupted write: there is no Exec line to
        // start.
        QTest::newRow("truncated") << QByteArray("[Desktop Entry]\nType=Appl") << false;
    }

    void entriesTheDesktopSkipsReadAsOff()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QTemporaryDir config;
        XdgAutostartLoginItem item(u"/usr/bin/quillet"_qs, config.path());
        // The test writes the entry itself here, and QFile does not create missing folders.
        QDir().mkpath(config.filePath(u"autostart"_qs));
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the content to disk before the item reads it.
        file.close();
        QCOMPARE(item.isEnabled(), enabled);
        if (!enabled) {
            // Switching on writes a proper entry over the skipped one.
            QString error;
            QVERIFY(item.enable(error));
            QVERIFY(item.isEnabled());
        }
    }

    // The install step writes the launcher entry with the same quoting as the app.
    void installedEntryHandlesTheAppsLinks()
    {
        QTemporaryDir home;
        // One folder name with the characters that need care in an Exec line: space, double quote,
        // dollar, backtick, backslash and percent.
        const QString folder = home.filePath(u"odd \"name\" $HOME `x` \\ 100%"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + u"/quillet"_qs;
        // An empty file will do, but it must exist: canonicalFilePath below returns an empty
        // string for a missing one.
        QFile binary(program);
        QVERIFY(binary.open(QIODevice::WriteOnly));
        binary.close();

        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both folders point into the temporary home for the child process alone, so the script's
        // entries land there and this process keeps its own environment.
        env.insert(u"XDG_DATA_HOME"_qs, home.filePath(u"data"_qs));
        env.insert(u"XDG_CONFIG_HOME"_qs, home.filePath(u"config"_qs));
        install.setProcessEnvironment(env);
        // The path is an argument of its own, so bash does not expand the $HOME or the backticks
        // in it.
        install.start(u"bash"_qs, {QStringLiteral(QUILLET_SOURCE_DIR "/scripts/install-desktop-entry.sh"), program});
        QVERIFY(install.waitForFinished(20000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        const QHash<QString, QString> entry
            = desktopentry::readMainGroup(home.filePath(u"data/applications/quillet.desktop"_qs));
        // Comparing with the application's own execLine ties the script's quoting to it: a change
        // to one without the other fails here. The canonical path is expected, with links such as
        // a linked temporary folder resolved.
        QCOMPARE(entry.value(u"Exec"_qs), desktopentry::execLine(QFileInfo(program).canonicalFilePath(), {u"%u"_qs}));
        QCOMPARE(entry.value(u"MimeType"_qs), u"x-scheme-handler/app.quillet.macos;"_qs);
        QFile mimeapps(home.filePath(u"config/mimeapps.list"_qs));
        QVERIFY(mimeapps.open(QIODevice::ReadOnly));
        QVERIFY(mimeapps.readAll().contains(
            "[Default Applications]\nx-scheme-handler/app.quillet.macos=quillet.desktop\n"));
        // The search provider too goes to the user's data folder, never the system's.
        QVERIFY(QFile::exists(home.filePath(u"data/gnome-shell/search-providers/quillet-search-provider.ini"_qs)));
    }

    void failureIsReportedOnTheConsoleAndReadsOff()
    {
        QTemporaryDir config;
        // A file where the autostart folder should be: the folder cannot be made.
        QFile blocker(config.filePath(u"autostart"_qs));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LaunchAtLogin launch(std::make_unique<XdgAutostartLoginItem>(u"/usr/bin/quillet"_qs, config.path()));
        // Set up before the toggle. It also makes the message required, as QtTest fails a test
        // whose expected message does not come.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                u"^Quillet: launch-at-login toggle failed: Couldn't create the folder .+autostart\\.$"_qs));
        launch.setLaunchAtLogin(true);
        launch.waitForRequests();
        QVERIFY(!launch.isEnabled());
    }

    // Reading the entry at start and every toggle after keep the interface
    // thread turning on a slow disk; the requests are done in the order
    // asked, and the state shown after each is what the entry then says.
    void entryIsReadAndWrittenOffTheInterfaceThreadInOrder()
    {
        auto slow = std::make_unique<SlowLoginItem>();
        // Kept for the checks at the end, as ownership moves to launch. It is valid while launch
        // lives, which is why launch is declared outside the measured lambda.
        SlowLoginItem *item = slow.get();
        QString error;
        // Called directly, so its half second passes before the measuring starts. It counts as the
        // first of the three changes.
        item->enable(error); // on from an earlier run
        std::unique_ptr<LaunchAtLogin> launch;
        QList<bool> shown;
        // Construction is part of what is measured, because it sets off the first reading of the
        // entry.
        const double stall = test::longestStallWhile([&] {
            launch = std::make_unique<LaunchAtLogin>(std::move(slow));
            // Connected after construction, yet the first reading must still be seen: its true is
            // the first of the four values waited for.
            connect(launch.get(), &LaunchAtLogin::enabledChanged, launch.get(), [&] { shown << launch->isEnabled(); });
            launch->setLaunchAtLogin(false);
            launch->setLaunchAtLogin(true);
            launch->setLaunchAtLogin(true);
            QVERIFY(QTest::qWaitFor([&] { return shown.size() == 4; }, test::within(20000)));
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        // True from the first reading, then one value per toggle: off, on, and on again, which is
        // reported although it changes nothing.
        QCOMPARE(shown, (QList<bool> {true, false, true, true}));
        QCOMPARE(item->changes(), 3); // the one before, then off and on again
        // The qualified call goes past the override and its half-second wait.
        QVERIFY(item->FakeLoginItem::isEnabled());
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launchatlogin.moc"
