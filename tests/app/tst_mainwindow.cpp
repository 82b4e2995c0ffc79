// The main window's state over a session with the fake service.
#include "AppTestSupport.h"

#include "app/MainWindowModel.h"

#include <QSignalSpy>

using namespace quillet;
using namespace quillet::test;

// Drives MainWindowModel against an AppState that talks to a fake service, and checks which
// sections the window lists, which one is selected, which recording is open and what the account
// line shows. A test builds its own SessionFixture, signs in through a restore where it needs a
// user, and hands the state to a model. Changes then come from both sides: calls on the model, and
// changes in the state such as a reloaded workspace list or a recording to open. The fixture is
// declared before the model, so the model is destroyed first and does not outlive the state it was
// given.
class MainWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sections_data();
    void sections();
    void teamDisappearingWhileSelected();
    void teamArrivingKeepsSelection();
    void selectionChanges();
    void pendingRecordingOpensLibrary();
    void pendingRecordingBeforeWindowExists();
    void searchResult_data();
    void searchResult();
    void account_data();
    void account();
    void signedOutAccount();
};

// Having workspaces adds exactly one entry, "team", and its place is fixed: after "messages" and
// before "settings", which stays last.
void MainWindowTest::sections_data()
{
    QTest::addColumn<int>("orgs");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("no workspaces") << 0 << QStringList {"library", "live", "ask", "templates", "messages", "settings"};
    QTest::newRow("workspaces") << 2
                                << QStringList {"library", "live", "ask", "templates", "messages", "team", "settings"};
}

void MainWindowTest::sections()
{
    QFETCH(int, orgs);
    QFETCH(QStringList, ids);
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), orgs);
    MainWindowModel model;
    model.setAppState(f.state.get());
    QCOMPARE(model.visibleSectionIds(), ids);
    QCOMPARE(model.section(), QStringLiteral("library"));
    QCOMPARE(model.visibleSections().size(), ids.size());
    // An unlisted section cannot be selected.
    model.select(QStringLiteral("team"));
    // With 0 workspaces the request for "team" is ignored and "library" stays selected; with 2 it
    // is listed and the selection moves.
    QCOMPARE(model.section(), orgs ? QStringLiteral("team") : QStringLiteral("library"));
}

void MainWindowTest::teamDisappearingWhileSelected()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 1);
    MainWindowModel model;
    model.setAppState(f.state.get());
    model.select(QStringLiteral("team"));
    QCOMPARE(model.section(), QStringLiteral("team"));

    // Still workspaces, another list: nothing changes.
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(2)));
    QCoro::waitFor(f.state->loadOrgs());
    QCOMPARE(model.section(), QStringLiteral("team"));

    // The spy starts only after the reload from one workspace to two, so the single signal counted
    // below belongs to the drop to none.
    QSignalSpy sectionsSpy(&model, &MainWindowModel::visibleSectionsChanged);
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(0)));
    QCoro::waitFor(f.state->loadOrgs());
    QCOMPARE(model.section(), QStringLiteral("library"));
    QVERIFY(!model.visibleSectionIds().contains(QStringLiteral("team")));
    QCOMPARE(sectionsSpy.count(), 1);
}

void MainWindowTest::teamArrivingKeepsSelection()
{
    SessionFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 0);
    MainWindowModel model;
    model.setAppState(f.state.get());
    model.select(QStringLiteral("messages"));
    f.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(1)));
    QCoro::waitFor(f.state->loadOrgs());
    // The ids before it are library 0, live 1, ask 2, templates 3 and messages 4, so "team" lands
    // at 5 and pushes "settings" to 6.
    QCOMPARE(model.visibleSectionIds().indexOf(QStringLiteral("team")), 5);
    QCOMPARE(model.section(), QStringLiteral("messages"));
}

void MainWindowTest::selectionChanges()
{
    SessionFixture f;
    f.signInThroughRestore();
    MainWindowModel model;
    model.setAppState(f.state.get());

    model.startNewRecording();
    QCOMPARE(model.section(), QStringLiteral("live"));
    QVERIFY(model.isLiveSelected());
    QCOMPARE(model.windowTitle(), QStringLiteral("Live Transcription"));
    // A second start with "live" already selected must leave it selected, not toggle it off.
    model.startNewRecording();
    QCOMPARE(model.section(), QStringLiteral("live"));

    model.openAccountSettings();
    QCOMPARE(model.section(), QStringLiteral("settings"));
    QCOMPARE(model.windowTitle(), QString());

    // With nothing selected, section() is empty while shownSection() falls back to "library", so
    // the two must not be used for one another.
    model.deselect();
    QCOMPARE(model.section(), QString());
    QCOMPARE(model.shownSection(), QStringLiteral("library"));
    QVERIFY(!model.isLiveSelected());

    // The Ask screen opens a recording in the library.
    model.select(QStringLiteral("ask"));
    model.openRecording(QStringLiteral("r9"));
    QCOMPARE(model.section(), QStringLiteral("library"));
    QCOMPARE(model.selectedRecordingId(), QStringLiteral("r9"));
    // The selected recording outlives a visit to another section.
    model.select(QStringLiteral("settings"));
    model.select(QStringLiteral("library"));
    QCOMPARE(model.selectedRecordingId(), QStringLiteral("r9"));
}

void MainWindowTest::pendingRecordingOpensLibrary()
{
    SessionFixture f;
    f.signInThroughRestore();
    MainWindowModel model;
    model.setAppState(f.state.get());
    model.select(QStringLiteral("settings"));
    QSignalSpy refresh(f.state.get(), &AppState::libraryRefreshTokenChanged);

    // The model takes the id from the state inside this call: the checks follow without a turn of
    // the event loop, and the pending id is already empty again.
    f.state->openRecording(QStringLiteral("r1"));
    QCOMPARE(model.section(), QStringLiteral("library"));
    QCOMPARE(model.selectedRecordingId(), QStringLiteral("r1"));
    QVERIFY(f.state->pendingRecordingToOpen().isEmpty());
    QCOMPARE(refresh.count(), 1);

    // The same id asked for twice is applied twice.
    model.setSelectedRecordingId(QString());
    // The cleared id and the move to "ask" undo the first opening; without them the checks below
    // would pass on what it left behind.
    model.select(QStringLiteral("ask"));
    f.state->openRecording(QStringLiteral("r1"));
    QCOMPARE(model.section(), QStringLiteral("library"));
    QCOMPARE(model.selectedRecordingId(), QStringLiteral("r1"));
}

// A recording asked for before the sign-in, and before there is a model, stays pending in the
// state through the restore. Attaching the model with setAppState then opens it and empties the
// pending id.
void MainWindowTest::pendingRecordingBeforeWindowExists()
{
    SessionFixture f;
    f.state->openRecording(QStringLiteral("r2"));
    f.signInThroughRestore();
    QCOMPARE(f.state->pendingRecordingToOpen(), QStringLiteral("r2"));
    MainWindowModel model;
    model.setAppState(f.state.get());
    QCOMPARE(model.section(), QStringLiteral("library"));
    QCOMPARE(model.selectedRecordingId(), QStringLiteral("r2"));
    QVERIFY(f.state->pendingRecordingToOpen().isEmpty());
}

// An empty "opened" means the identifier must be turned down; searchResult() derives the return
// value, the section and the number of refreshes from it.
void MainWindowTest::searchResult_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("opened");
    QTest::newRow("recording") << true << "recording/r1"
                               << "r1";
    // Only the leading "recording/" goes, so an id with a slash of its own, "a1/b2", comes through
    // whole.
    QTest::newRow("only the prefix is removed") << true << "recording/a1/b2"
                                                << "a1/b2";
    QTest::newRow("empty id") << true << "recording/"
                              << "";
    QTest::newRow("case matters") << true << "Recording/r1"
                                  << "";
    QTest::newRow("other form") << true << "folder/f1"
                                << "";
    QTest::newRow("signed out") << false << "recording/r1"
                                << "";
}

void MainWindowTest::searchResult()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, identifier);
    QFETCH(QString, opened);
    SessionFixture f;
    if (signedIn)
        f.signInThroughRestore();
    MainWindowModel model;
    model.setAppState(f.state.get());
    // Starting from "settings" tells the two outcomes apart: an opened result moves to "library",
    // a refused one leaves the section alone.
    model.select(QStringLiteral("settings"));
    QSignalSpy refresh(f.state.get(), &AppState::libraryRefreshTokenChanged);
    QCOMPARE(f.state->openSearchResult(identifier), !opened.isEmpty());
    QCOMPARE(model.selectedRecordingId(), opened);
    QCOMPARE(model.section(), opened.isEmpty() ? QStringLiteral("settings") : QStringLiteral("library"));
    QCOMPARE(refresh.count(), opened.isEmpty() ? 0 : 1);
    // Nothing is remembered for later.
    QVERIFY(f.state->pendingRecordingToOpen().isEmpty());
}

void MainWindowTest::account_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("line");
    QTest::newRow("name") << std::optional<QString>(QStringLiteral("ada Lovelace")) << "A"
                          << "ada Lovelace";
    // A missing name falls back to the e-mail address for both the line and the initial, while an
    // empty one, in the next row, does not.
    QTest::newRow("no name: e-mail") << std::optional<QString>() << "A"
                                     << "ada@example.com";
    QTest::newRow("empty name stays empty") << std::optional<QString>(QString()) << ""
                                            << "";
    // The letter is two code units, "e" and a combining accent. Both must be kept and the letter
    // upper-cased; the first unit alone would give a plain "E".
    QTest::newRow("accented first letter") << std::optional<QString>(QStringLiteral("e\u0301mile")) << "E\u0301"
                                           << "e\u0301mile";
    // The emoji is a surrogate pair in UTF-16, so cutting after one QChar would leave half a
    // character.
    QTest::newRow("emoji") << std::optional<QString>(QStringLiteral("\U0001F600 Joy")) << "\U0001F600"
                           << "\U0001F600 Joy";
    // One character under thousands of marks: cut before layout, the name kept whole.
    const QString piled = QStringLiteral("z") + QString(5000, QChar(0x0301)) + QStringLiteral(" Doe");
    // The first character is 5001 code units long. The initial keeps the letter and 7 marks and
    // ends in an ellipsis, 9 units in all.
    QTest::newRow("letter under a pile of marks")
        << std::optional<QString>(piled) << QStringLiteral("Z") + QString(7, QChar(0x0301)) + QChar(0x2026) << piled;
}

void MainWindowTest::account()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, initial);
    QFETCH(QString, line);
    SessionFixture f;
    f.signInThroughRestore(name);
    MainWindowModel model;
    model.setAppState(f.state.get());
    QCOMPARE(model.accountInitial(), initial);
    QCOMPARE(model.accountName(), line);
}

// No restore has run, so there is no user at all, not even an e-mail address to fall back on:
// fixed placeholders are shown.
void MainWindowTest::signedOutAccount()
{
    SessionFixture f;
    MainWindowModel model;
    model.setAppState(f.state.get());
    QCOMPARE(model.accountInitial(), QStringLiteral("?"));
    QCOMPARE(model.accountName(), QStringLiteral("Account"));
}

// Runs on a QCoreApplication, so the test needs no display. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
