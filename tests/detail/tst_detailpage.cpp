// The recording page's own state against the fake service: its start, the
// toolbar actions and their toasts, sharing, comments, renaming, deleting and
// the files the user saves.
#include "DetailTestSupport.h"

#include "detail/RecordingDetailPage.h"
#include "detail/RecordingPreload.h"
#include "core/RecordingNotifications.h"
#include "core/RecordingSearchIndex.h"
#include "ResidentMemory.h"
#include "service/ScratchFolder.h"
#include "StallWatch.h"
#include "TestTime.h"

#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

// Drives a RecordingDetailPage through its public calls against a scripted fake service and checks
// three things: the requests that went out, the state the page shows and the files left on disk. A
// test usually builds a PageFixture, scripts answers, runs the page's start, then scripts the
// answer for one action, triggers it and waits for the outcome. Answers have to be in place before
// the call that needs them, and the request log is cleared at chosen points so that later counts
// cover one step. The scratch folder is shared by the whole run, so tests that save files end by
// finding it empty. Data rows carry whole replies, which is why Reply is registered as a metatype.
Q_DECLARE_METATYPE(quillet::test::Reply)

namespace {

// A signed-in session with a page for recording "r1" that has not been started yet. A test can
// therefore still script answers, hand over a preload or change the poll interval before anything
// is loaded.
struct PageFixture
{
    // Declared before the page so that it is destroyed after it: the page is given a plain pointer
    // to the state this session owns.
    SessionFixture session;
    RecordingDetailPage page;

    /// Signed in with `orgs` workspaces listed; a negative count: the list failed at sign-in.
    explicit PageFixture(int orgs = 0)
    {
        // Zero and above go through the ordinary sign-in helper. A negative count takes the other
        // branch, where the user is restored but the application's own workspace list stays empty.
        if (orgs >= 0) {
            session.signInThroughRestore(QStringLiteral("Ada Lovelace"), orgs);
        } else {
            // The token is stored by hand because restoreSession() runs here without the helper.
            // The user request then succeeds and the list is refused with 503, so the session is
            // signed in with no workspaces.
            session.tokens.setStoredToken(QStringLiteral("stored"));
            session.fake.answer(
                "GET", QStringLiteral("/auth/me"), Reply::json(200, userJson(QStringLiteral("Ada Lovelace"))));
            session.fake.answer("GET", QStringLiteral("/orgs"), Reply::error(503, QStringLiteral("busy")));
            QCoro::waitFor(session.state->restoreSession());
        }
        // Forgets the sign-in traffic, so the log of a test begins with the page's first request.
        session.fake.clearRequests();
        // Shortens the pauses that keep toasts on show. The e-mail toast lasts 600 ms at a scale
        // of 0.2, so about 60 ms here, which is why tests record toast changes as they happen
        // rather than sample them.
        page.setPauseScale(0.02);
        // An hour between polls keeps status requests out of the exact request counts. The polling
        // tests set 10 ms themselves before they start the page.
        page.setPollInterval(1h);
        page.setAppState(session.state.get());
        page.setRecordingId(QStringLiteral("r1"));
    }
    FakeService &fake() { return session.fake; }
    [[nodiscard]] QStringList calls() const { return callsOf(session.fake); }
    RecordingDetailModel &model() { return *page.model(); }
    // Runs the whole start and then empties the log, so counts made afterwards belong to the
    // action under test. Tests that look at the start's own requests await page.start() directly
    // instead.
    void start()
    {
        QCoro::waitFor(page.start());
        session.fake.clearRequests();
    }
};

/// The files waiting in the app's scratch folder.
QStringList scratchFiles()
{
    // Hidden and system entries are included so that a leftover dot file counts too. A folder that
    // does not exist yet gives an empty list, the same as one that has been cleared.
    return QDir(ScratchFolder::path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Returns the permission bits of a file, or -1 when it cannot be examined, a value no real mode
// can equal. The mask drops the file type: a regular file of mode 0100600 comes back as 0600.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

/// `length` bytes from `at` of a long file with no short period, so a misplaced piece shows.
QByteArray filePiece(qint64 at, qint64 length)
{
    // Left uninitialised because the loop below writes exactly `length` bytes.
    QByteArray bytes(length, Qt::Uninitialized);
    char *out = bytes.data();
    // A byte depends on its absolute offset alone, so the same file results however it is cut into
    // pieces. The i / 251 term breaks the 256-byte cycle of i * 7: offset 0 gives 0, while offset
    // 256 gives (1792 + 1) & 0xff = 1.
    for (qint64 i = at; i < at + length; ++i)
        *out++ = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Keeps the page's order and any repeated ids, since both are part of what the comment tests
// compare.
QStringList commentIds(const RecordingDetailPage &page)
{
    QStringList ids;
    for (const RecordingComment &c : page.comments())
        ids << c.id;
    return ids;
}

} // namespace

// Qt Test runs initTestCase first and then the private slots in the order they are declared; a
// slot ending in _data supplies the rows for the test of the same name. A new test has to be
// declared under the private slots, as an ordinary private method would not be run.
class DetailPageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void startLoadsInOrderAndFailsSilently();
    void startAwaitsTheRequestsSentAsTheRecordingWasChosen_data();
    void startAwaitsTheRequestsSentAsTheRecordingWasChosen();
    void checklistHoldsAfterReachingReady_data();
    void checklistHoldsAfterReachingReady();
    void toasts_data();
    void toasts();
    void laterClearRemovesANewerToast();
    void regenerateShowsProgressUntilTheReloadEnds();
    void publicLinkIsCreatedOnceAndCopied();
    void workspaceSharingReloadsTheRecording();
    void anotherWorkspaceChoiceIsSentToo();
    void workspacesAreThePagesOwnList_data();
    void workspacesAreThePagesOwnList();
    void secondPressWhileTheFirstRunsSendsNothing_data();
    void secondPressWhileTheFirstRunsSendsNothing();
    void commentsPostAndDelete();
    void commentFailuresKeepTheText();
    void commentTypedWhilePostingStays();
    void ownCommentsFollowTheSignedInUser();
    void renameRenewsTheLibraryOnlyOnChange();
    void deleteReportsOrClosesThePage();
    void exportsWaitForTheSaveDialog();
    void downloadsWaitInAPrivateFileUntilTheDialogAnswers();
    void longDownloadsKeepMemoryBounded();
    void safeFileNames_data();
    void safeFileNames();
    void saveDialogOpensInAFolderThatExists();
    void webLinkStaysOnTheServiceHost();
    void stopEndsPolling();
    void offScreenStopsThePollAndBackOnScreenStartsAgain();
    void startUnderWayWhenThePageLeavesPollsNothing();
    void closingMidRequestEndsItsCoroutine();
    void refusedTokenEndsTheSession();

private:
    // A member rather than a local, so the folder lasts as long as the test object and is removed
    // with it.
    QTemporaryDir m_cache;
};

void DetailPageTest::initTestCase()
{
    // The scratch folder of the app is this test's own.
    QVERIFY(m_cache.isValid());
    // Has to happen before a page writes its first file. The check below stops the run's setup if
    // the scratch path does not follow the variable, because scratchFiles() would then be counting
    // somebody's real cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    QVERIFY(ScratchFolder::path().startsWith(m_cache.path()));
}

// Checks the order of the requests a start makes, and that failing workspaces and comments neither
// hold it up nor undo what was loaded.
void DetailPageTest::startLoadsInOrderAndFailsSilently()
{
    PageFixture f;
    // The share token arrives with the recording itself, which is why the link button can offer
    // "Copy Link" without a request to create one.
    serveReadyRecording(f.fake(), {{"share_token", "tok-9"}});
    f.fake().answer("GET", "/orgs", Reply::error(500, "down"));
    f.fake().answer("GET", "/recordings/r1/comments", Reply::drop());
    // Awaited directly and not through the fixture's start(), which would clear the log that is
    // read next.
    QCoro::waitFor(f.page.start());

    const QStringList calls = f.calls();
    QCOMPARE(calls.first(), QStringLiteral("GET /recordings/r1"));
    // The workspaces once the recording and its content are in, then the comments.
    QVERIFY(calls.indexOf("GET /orgs") > calls.indexOf("GET /recordings/r1/summary"));
    // A call that was not made has index -1, which cannot be greater than a found one, so this
    // also proves that the comments were requested. lastIndexOf takes the latest attempt if there
    // were several.
    QVERIFY(calls.lastIndexOf("GET /recordings/r1/comments") > calls.indexOf("GET /orgs"));
    QVERIFY(f.page.orgs().isEmpty());
    QVERIFY(f.page.comments().isEmpty());
    QCOMPARE(f.page.shareToken(), QStringLiteral("tok-9"));
    QCOMPARE(f.page.publicLinkLabel(), QStringLiteral("Copy Link"));
    QCOMPARE(f.page.publicLinkTooltip(), QStringLiteral("Copy public share link"));
    // The page model's own client carries the stored token.
    QCOMPARE(f.fake().requests().first().header("Authorization"), QByteArray("Bearer stored"));
    QCOMPARE(f.page.useCaseLabel(), QStringLiteral("Meeting"));
    QCOMPARE(f.page.durationText(), QStringLiteral("1:35"));
}

void DetailPageTest::startAwaitsTheRequestsSentAsTheRecordingWasChosen_data()
{
    // `chosen` is the recording the preload asks for and `listedStatus` the status it had in the
    // list. `taken` says whether the page, which always shows r1 here, can use that preload.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("listedStatus");
    QTest::addColumn<QStringList>("sentBeforeStart");
    QTest::addColumn<bool>("taken");
    const QStringList all {"GET /recordings/r1", "GET /recordings/r1/audio-url", "GET /recordings/r1/transcript",
        "GET /recordings/r1/summary"};
    QTest::newRow("listed ready: all at once") << "r1"
                                               << "ready" << all << true;
    // A recording still being processed sends one request ahead of time; the other three are left
    // to the page's start.
    QTest::newRow("listed processing: the recording first")
        << "r1"
        << "processing" << QStringList {"GET /recordings/r1"} << true;
    // The preload is for r2 while the page shows r1, so the page has to send all four requests
    // itself and leave the preload as it was.
    QTest::newRow("another recording: not taken") << "r2"
                                                  << "ready"
                                                  << QStringList {"GET /recordings/r2", "GET /recordings/r2/audio-url",
                                                         "GET /recordings/r2/transcript", "GET /recordings/r2/summary"}
                                                  << false;
}

void DetailPageTest::startAwaitsTheRequestsSentAsTheRecordingWasChosen()
{
    QFETCH(QString, chosen);
    QFETCH(QString, listedStatus);
    QFETCH(QStringList, sentBeforeStart);
    QFETCH(bool, taken);
    PageFixture f;
    serveReadyRecording(f.fake());
    // The r2 recording itself is answered with 404, so nothing the page shows for r1 could have
    // come from it.
    f.fake().answer("GET", "/recordings/r2", Reply::error(404, "gone"));
    RecordingPreload preload;
    preload.setAppState(f.session.state.get());
    preload.begin(chosen, listedStatus);
    // Handed over before the start, which is when the page would use it. Afterwards take() finds
    // nothing if the page took the preload, and still finds the one for r2, hence the !taken at
    // the end.
    f.page.setPreload(&preload);
    // Waits until the early requests have reached the service, so that start() runs with them
    // already on their way: four for a ready recording, one for a processing one.
    QTRY_COMPARE(f.fake().requestCount(), sentBeforeStart.size());
    const QStringList sent = f.calls();
    // Compared as sets because requests sent together may arrive in any order.
    QCOMPARE(QSet<QString>(sent.begin(), sent.end()), QSet<QString>(sentBeforeStart.begin(), sentBeforeStart.end()));

    QCoro::waitFor(f.page.start());
    // Every request of the recording went out once, whoever sent it, and the page shows what came back.
    for (const QString &call : {"GET /recordings/r1", "GET /recordings/r1/audio-url", "GET /recordings/r1/transcript",
             "GET /recordings/r1/summary"})
        QVERIFY2(countOf(f.fake(), call) == 1, qPrintable(call + ": " + f.calls().join(", ")));
    QVERIFY(f.model().recording().has_value());
    QVERIFY(f.model().transcript().has_value());
    QVERIFY(f.model().summary().has_value());
    QCOMPARE(f.model().audioURLString(), QStringLiteral("http://127.0.0.1:9/a.m4a"));
    // Taken once: a page made again for the recording sends its own.
    QCOMPARE(preload.take(chosen).has_value(), !taken);
}

void DetailPageTest::checklistHoldsAfterReachingReady_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("holds");
    // Loading a recording that is ready switches the hold on for a moment; one that failed must
    // not switch it on at all.
    QTest::newRow("ready") << "ready" << true;
    QTest::newRow("failed") << "failed" << false;
}

void DetailPageTest::checklistHoldsAfterReachingReady()
{
    QFETCH(QString, status);
    QFETCH(bool, holds);
    PageFixture f;
    serveReadyRecording(f.fake());
    f.fake().answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", status)));
    // Attached before the start, because the hold begins while the start is still running and its
    // first change would otherwise be missed.
    QSignalSpy held(&f.page, &RecordingDetailPage::justReachedReadyChanged);
    QCoro::waitFor(f.page.start());
    // The hold starts as the status arrives and ends on its own (a slow
    // machine may finish loading the rest of the page after it ended).
    if (holds) {
        // The start may return before or after the hold has ended, so one change or two are both
        // fine at this point. The next line then waits for exactly two: on and off again.
        QVERIFY(held.count() >= 1);
        QTRY_COMPARE(held.count(), 2);
    } else {
        // Nothing is expected to happen, so there is no condition to wait for. The short wait
        // gives an unwanted hold time to show itself.
        QTest::qWait(50);
        QCOMPARE(held.count(), 0);
    }
    QVERIFY(!f.page.justReachedReady());
}

void DetailPageTest::toasts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // The reply travels through the test data as a variant, which works because the type is
    // registered at the top.
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("toast");
    // The message differs from every expected toast, so a page that passed on the service's text
    // instead of its own wording would fail these rows.
    const Reply refused = Reply::error(500, "The service's own words");
    QTest::newRow("email delivered") << "email" << QByteArray("POST") << "/recordings/r1/email-summary"
                                     << Reply::json(200, QJsonObject {{"delivered", true}, {"to", "ada@example.com"}})
                                     << "Summary emailed to ada@example.com";
    // The request succeeds with 200 here and the toast depends on the `delivered` flag in the
    // body, so a good status alone does not mean the mail went out.
    QTest::newRow("email not delivered") << "email" << QByteArray("POST") << "/recordings/r1/email-summary"
                                         << Reply::json(200, QJsonObject {{"delivered", false}, {"to", "x@y"}})
                                         << "No email provider configured";
    QTest::newRow("email fails") << "email" << QByteArray("POST") << "/recordings/r1/email-summary" << refused
                                 << "Couldn't send email";
    QTest::newRow("regenerate fails") << "regenerate" << QByteArray("POST") << "/recordings/r1/regenerate-summary"
                                      << refused << "Couldn't regenerate the summary";
    QTest::newRow("export fails") << "export" << QByteArray("GET") << "/recordings/r1/export" << refused
                                  << "Couldn't export the recording";
    QTest::newRow("audio fails") << "audio" << QByteArray("GET") << "/recordings/r1/audio-download" << Reply::drop()
                                 << "Couldn't download the audio";
    // Answers that announce far more than they send: nothing is set aside for
    // the announced length, and the short body is no file.
    QTest::newRow("audio announcing 10^13 bytes")
        << "audio" << QByteArray("GET") << "/recordings/r1/audio-download"
        << Reply::dropMidBody(200, "ID3 short", 9).header("Content-Length", "10000000000000")
        << "Couldn't download the audio";
    // Still below the largest signed 64-bit value, about 9.22*10^18, so the length can be parsed
    // as a valid positive number and reaches whatever code acts on it.
    QTest::newRow("audio announcing 9*10^18 bytes")
        << "audio" << QByteArray("GET") << "/recordings/r1/audio-download"
        << Reply::dropMidBody(200, "ID3 short", 9).header("Content-Length", "9000000000000000000")
        << "Couldn't download the audio";
    // The same short body for an export, so that the text formats are covered as well as the
    // audio.
    QTest::newRow("markdown announcing 10^13 bytes")
        << "markdown" << QByteArray("GET") << "/recordings/r1/export"
        << Reply::dropMidBody(200, "# Notes", 7).header("Content-Length", "10000000000000")
        << "Couldn't export the recording";
    QTest::newRow("workspace shared") << "share" << QByteArray("POST") << "/recordings/r1/share"
                                      << Reply::json(200, recordingJson("r1", "ready")) << "Shared with workspace";
    QTest::newRow("workspace fails") << "share" << QByteArray("POST") << "/recordings/r1/share" << refused
                                     << "Couldn't share to workspace";
    // Stopping uses the same address as sharing. The difference is in the body, which the test
    // checks further down.
    QTest::newRow("stopped") << "stop" << QByteArray("POST") << "/recordings/r1/share"
                             << Reply::json(200, recordingJson("r1", "ready")) << "Stopped sharing";
    QTest::newRow("stop fails") << "stop" << QByteArray("POST") << "/recordings/r1/share" << refused
                                << "Couldn't stop sharing";
    QTest::newRow("public link fails") << "link" << QByteArray("POST") << "/recordings/r1/share-link" << refused
                                       << "Couldn't create the share link";
}

// One pass per row: start the page, script the answer, press the button, then wait for the toast
// to come and go. It also checks that nothing is left behind, neither a pending save nor a scratch
// file.
void DetailPageTest::toasts()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(Reply, reply);
    QFETCH(QString, toast);
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    // Scripted after the start, so the page has loaded normally and the action is the one thing
    // that meets this answer.
    f.fake().answer(method, path, reply);
    QStringList shown;
    // Records each change as it is signalled. A toast lasts some tens of milliseconds at this
    // pause scale and could come and go between two looks at toast().
    connect(&f.page, &RecordingDetailPage::toastChanged, &f.page, [&] { shown << f.page.toast(); });

    // The action names come from the rows above. The last branch takes whatever is not listed,
    // which in this table is "link".
    if (action == QLatin1String("email"))
        f.page.emailSummaryLater();
    else if (action == QLatin1String("regenerate"))
        f.page.regenerateSummaryLater();
    else if (action == QLatin1String("export"))
        f.page.exportLater(QStringLiteral("pdf"));
    else if (action == QLatin1String("markdown"))
        f.page.exportLater(QStringLiteral("md"));
    else if (action == QLatin1String("audio"))
        f.page.downloadAudioLater();
    else if (action == QLatin1String("share"))
        f.page.shareToWorkspaceLater(QStringLiteral("o1"));
    else if (action == QLatin1String("stop"))
        f.page.shareToWorkspaceLater(QString());
    else
        f.page.copyPublicLinkLater();

    QTRY_VERIFY(shown.contains(toast));
    // First the expected text has been seen, then the toast has to empty itself again. The line
    // below confirms that the last change signalled was that clearing.
    QTRY_COMPARE(f.page.toast(), QString());
    QCOMPARE(shown.last(), QString());
    // No row delivers a complete file, so no save dialog may be waiting, and the parts received
    // for the cut-off answers must be gone from the scratch folder too.
    QVERIFY(!f.page.hasPendingSave());
    QTRY_COMPARE(scratchFiles(), QStringList());
    // No row yields a public link, so the button still shows the label it has without a token.
    QCOMPARE(f.page.publicLinkLabel(), QStringLiteral("Public Link"));
    if (action == QLatin1String("share") || action == QLatin1String("stop")) {
        // The log was emptied after the start, so its first entry is the share request. Sharing
        // sends {"org_id": "o1"}, and stopping sends an empty object rather than an empty or null
        // id.
        const Request sent = f.fake().requests().first();
        QCOMPARE(sent.json(),
            QJsonValue(action == QLatin1String("share") ? QJsonObject {{"org_id", "o1"}} : QJsonObject {}));
        // Only an accepted change reloads the recording.
        QCOMPARE(f.calls().contains("GET /recordings/r1"), toast.startsWith(QStringLiteral("Couldn't")) == false);
    }
}

// Pins down that the clearing at the end of an action empties whatever toast is on show, not just
// the action's own. Someone who changes the toast timing will meet this test first.
void DetailPageTest::laterClearRemovesANewerToast()
{
    PageFixture f;
    f.page.setPauseScale(0.2); // e-mail toast: 600 ms, export toast: 500 ms
    serveReadyRecording(f.fake());
    f.start();
    f.fake().answer(
        "POST", "/recordings/r1/email-summary", Reply::json(200, QJsonObject {{"delivered", false}, {"to", ""}}));
    f.fake().answer("GET", "/recordings/r1/export", Reply::error(500, "no"));
    f.page.emailSummaryLater();
    QTRY_COMPARE(f.page.toast(), QStringLiteral("No email provider configured"));
    // The numbers make the two clears distinguishable. The export toast appears about 300 ms into
    // the 600 ms of the e-mail toast, so the first clear is due about 300 ms later and the
    // export's own only after 500 ms. The 400 ms limit below lies between them.
    QTest::qWait(300);
    f.page.exportLater(QStringLiteral("md"));
    QTRY_COMPARE(f.page.toast(), QStringLiteral("Couldn't export the recording"));
    // The e-mail action's clear comes first and takes the newer toast with it.
    QTRY_COMPARE_WITH_TIMEOUT(f.page.toast(), QString(), 400);
}

void DetailPageTest::regenerateShowsProgressUntilTheReloadEnds()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    f.fake().answer("POST", "/recordings/r1/regenerate-summary", Reply::json(200, recordingJson("r1", "ready")));
    // The delay keeps the reload running long enough for the test to see the progress toast while
    // the requests are out.
    f.fake().answer("GET", "/recordings/r1/summary",
        Reply::json(200, summaryJson({}, QStringLiteral("A fresh summary."))).after(60ms));
    f.page.regenerateSummaryLater();
    // Checked without waiting: the toast has to be up by the time the call returns.
    QCOMPARE(f.page.toast(), QStringLiteral("Regenerating summary…"));
    // One POST plus three of the four requests that a first load makes.
    QTRY_COMPARE(f.fake().requestCount(), 4); // the address is known already
    QCOMPARE(f.page.toast(), QStringLiteral("Regenerating summary…"));
    // The toast goes away after the reload, so the new summary is already in the model and the
    // next line can read it without waiting.
    QTRY_COMPARE(f.page.toast(), QString());
    QCOMPARE(f.model().summary()->shortSummary, QStringLiteral("A fresh summary."));
}

void DetailPageTest::publicLinkIsCreatedOnceAndCopied()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    // Without a token the tooltip speaks of creating a link; compare the one for copying in the
    // first test.
    QCOMPARE(f.page.publicLinkTooltip(), QStringLiteral("Create a public share link"));
    // The slash in the token is deliberate. It has to appear as %2F in the copied address, or it
    // would split the token into two path segments.
    f.fake().answer(
        "POST", "/recordings/r1/share-link", Reply::json(200, QJsonObject {{"id", "l1"}, {"share_token", "abc/def"}}));
    QStringList labels;
    // Records three changes: the token arrives, the button confirms the copy, and the confirmation
    // ends.
    connect(&f.page, &RecordingDetailPage::publicLinkChanged, &f.page, [&] { labels << f.page.publicLinkLabel(); });

    QCoro::waitFor(f.page.copyPublicLink());
    QCOMPARE(labels, (QStringList {"Copy Link", "Copied!", "Copy Link"}));
    const QString expected = f.session.fake.rootUrl().toString() + QStringLiteral("/share/abc%2Fdef");
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    // Overwrites the clipboard, so that finding the link there again proves the second call copied
    // it anew. The log then holds the single POST of the first call.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QCoro::waitFor(f.page.copyPublicLink());
    QCOMPARE(f.calls(), QStringList {"POST /recordings/r1/share-link"});
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

void DetailPageTest::workspaceSharingReloadsTheRecording()
{
    // The application knows two workspaces while the page's own request is answered with three, so
    // the count tells which list the page shows.
    PageFixture f(2);
    serveReadyRecording(f.fake());
    f.fake().answer("GET", "/orgs", Reply::json(200, orgsJson(3)));
    f.start();
    // The page's own list, asked for as it started.
    QCOMPARE(f.page.orgs().size(), 3);
    QVERIFY(!f.model().recording()->sharedOrgId);

    // This answer carries no shared workspace, whereas the recording fetched afterwards does.
    // Seeing "o1" in the model therefore proves that the page reloaded and did not rely on the
    // answer to the share.
    f.fake().answer("POST", "/recordings/r1/share", Reply::json(200, recordingJson("r1", "ready")));
    f.fake().answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "ready", {{"shared_org_id", "o1"}})));
    QCoro::waitFor(f.page.shareToWorkspace(QStringLiteral("o1")));
    QCOMPARE(f.model().recording()->sharedOrgId, std::optional<QString>(QStringLiteral("o1")));
    // The list of workspaces is not fetched again, and the application's
    // list changing does not change the page's.
    QVERIFY(!f.calls().contains("GET /orgs"));
    // Shrinks the application's list to one entry. The page keeps its three, as it holds a list of
    // its own.
    f.fake().answer("GET", "/orgs", Reply::json(200, orgsJson(1)));
    QCoro::waitFor(f.session.state->loadOrgs());
    QCOMPARE(f.page.orgs().size(), 3);
}

// A choice of another workspace, or of "Stop sharing", while a share is on
// its way is sent as well; each answer reloads the recording and says its outcome.
void DetailPageTest::anotherWorkspaceChoiceIsSentToo()
{
    PageFixture f(2);
    serveReadyRecording(f.fake());
    f.fake().answer("GET", "/orgs", Reply::json(200, orgsJson(3)));
    f.start();
    // The held answers stay back until this object is destroyed, which lets the test pile up three
    // requests and then release them together with holder.reset().
    auto holder = std::make_unique<QObject>();
    f.fake().answer(
        "POST", "/recordings/r1/share", Reply::json(200, recordingJson("r1", "ready")).heldUntil(holder.get()));
    QStringList toasts;
    // Empty texts are skipped because the clears between toasts say nothing about an outcome.
    connect(&f.page, &RecordingDetailPage::toastChanged, &f.page, [&] {
        if (!f.page.toast().isEmpty())
            toasts << f.page.toast();
    });
    f.page.shareToWorkspaceLater(QStringLiteral("o1"));
    // Waits for the first request to arrive, so the two choices that follow are really made while
    // a share is under way.
    QTRY_COMPARE(countOf(f.fake(), QStringLiteral("POST /recordings/r1/share")), 1);
    f.page.shareToWorkspaceLater(QStringLiteral("o2"));
    f.page.shareToWorkspaceLater(QString());
    QTRY_COMPARE(countOf(f.fake(), QStringLiteral("POST /recordings/r1/share")), 3);
    // All three answers are still held back, so an outcome reported now would be premature.
    QVERIFY(toasts.isEmpty());
    QList<QJsonValue> bodies;
    for (const Request &r : f.fake().requests()) {
        if (r.method == "POST")
            bodies << r.json();
    }
    // The order of the choices matters: the last one, to stop sharing, must also be the last to be
    // sent.
    QCOMPARE(
        bodies, (QList<QJsonValue> {QJsonObject {{"org_id", "o1"}}, QJsonObject {{"org_id", "o2"}}, QJsonObject {}}));

    // Cleared before the answers are released, so the count below covers the reloads alone, one
    // for each of the three answers.
    f.fake().clearRequests();
    holder.reset();
    QTRY_COMPARE(countOf(f.fake(), QStringLiteral("GET /recordings/r1")), 3);
    QTRY_VERIFY(toasts.contains(QStringLiteral("Stopped sharing")));
    QVERIFY(toasts.contains(QStringLiteral("Shared with workspace")));
    QCOMPARE(toasts.filter(QStringLiteral("Couldn't")), QStringList());
}

void DetailPageTest::workspacesAreThePagesOwnList_data()
{
    QTest::addColumn<int>("signedInWith"); // negative: the list failed at sign-in
    QTest::addColumn<Reply>("pageAnswer");
    QTest::addColumn<int>("shown");
    // With -1 the fixture's list request fails, so the two workspaces shown can only come from the
    // page's own request.
    QTest::newRow("failed at sign-in, the page's came") << -1 << Reply::json(200, orgsJson(2)) << 2;
    QTest::newRow("the page's refused") << 3 << Reply::error(503, "busy") << 0;
    QTest::newRow("the page's dropped") << 3 << Reply::drop() << 0;
    // A success status with a body that breaks off in the middle, so that reading the list fails
    // after the request itself went well.
    QTest::newRow("the page's not JSON") << 3 << Reply::raw(200, "[{", "application/json") << 0;
}

// The page asks for the workspaces as it starts, as a list of its own: what
// the application listed at sign-in, or failed to, does not matter, and a
// failure here empties only this page's list.
void DetailPageTest::workspacesAreThePagesOwnList()
{
    QFETCH(int, signedInWith);
    QFETCH(Reply, pageAnswer);
    QFETCH(int, shown);
    PageFixture f(signedInWith);
    // Negative means failed at sign-in, which leaves the application with none: max(-1, 0) is 0,
    // while max(3, 0) stays 3.
    QCOMPARE(f.session.state->orgs().size(), std::max(signedInWith, 0));
    serveReadyRecording(f.fake());
    f.fake().answer("GET", "/orgs", pageAnswer);
    f.start();
    QCOMPARE(f.page.orgs().size(), shown);
    // Whatever the page received, the application's list is the size it was before.
    QCOMPARE(f.session.state->orgs().size(), std::max(signedInWith, 0));

    // Another page asks for its own; the first keeps what it had.
    RecordingDetailPage other;
    other.setPollInterval(1h);
    other.setAppState(f.session.state.get());
    other.setRecordingId(QStringLiteral("r1"));
    // Replaces the answer for the second page alone, since the first has already made its request.
    f.fake().answer("GET", "/orgs", Reply::json(200, orgsJson(1)));
    QCoro::waitFor(other.start());
    QCOMPARE(other.orgs().size(), 1);
    QCOMPARE(f.page.orgs().size(), shown);
    // The fixture's start() emptied the log, so the one request counted is the second page's. The
    // first did not ask again.
    QCOMPARE(countOf(f.fake(), QStringLiteral("GET /orgs")), 1);
}

void DetailPageTest::secondPressWhileTheFirstRunsSendsNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Reply>("reply");
    // Serves three different actions, as regenerating, sharing and retrying are all answered with
    // a recording.
    const Reply recording = Reply::json(200, recordingJson("r1", "ready"));
    const Reply refused = Reply::error(500, "no");
    QTest::newRow("email summary") << "email" << QByteArray("POST") << "/recordings/r1/email-summary"
                                   << Reply::json(200, QJsonObject {{"delivered", true}, {"to", "ada@example.com"}});
    QTest::newRow("email summary refused")
        << "email" << QByteArray("POST") << "/recordings/r1/email-summary" << refused;
    QTest::newRow("regenerate summary") << "regenerate" << QByteArray("POST") << "/recordings/r1/regenerate-summary"
                                        << recording;
    QTest::newRow("regenerate refused") << "regenerate" << QByteArray("POST") << "/recordings/r1/regenerate-summary"
                                        << refused;
    QTest::newRow("share to a workspace") << "share" << QByteArray("POST") << "/recordings/r1/share" << recording;
    QTest::newRow("stop sharing refused") << "stop" << QByteArray("POST") << "/recordings/r1/share" << refused;
    // The one row that ends early in the test: once the link exists, a further press copies it
    // without a request.
    QTest::newRow("public link") << "link" << QByteArray("POST") << "/recordings/r1/share-link"
                                 << Reply::json(200, QJsonObject {{"id", "l1"}, {"share_token", "tok"}});
    QTest::newRow("public link refused") << "link" << QByteArray("POST") << "/recordings/r1/share-link" << refused;
    QTest::newRow("retry processing") << "retry" << QByteArray("POST") << "/recordings/r1/process" << recording;
    QTest::newRow("ask this recording") << "ask" << QByteArray("POST") << "/recordings/r1/ask"
                                        << Reply::json(200,
                                               QJsonObject {{"answer", "Friday."}, {"found", true},
                                                   {"citations", QJsonArray {}}});
    QTest::newRow("ask refused") << "ask" << QByteArray("POST") << "/recordings/r1/ask" << refused;
}

// A press while the same request is on its way sends nothing, whatever the
// answer; once the action is done, the next press sends again.
void DetailPageTest::secondPressWhileTheFirstRunsSendsNothing()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(Reply, reply);
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    // Keeps the first answer back for as long as the test needs, so the second press falls inside
    // the running request without depending on timing.
    auto holder = std::make_unique<QObject>();
    f.fake().answer(method, path, reply.heldUntil(holder.get()));
    // Set for every row but needed by the "ask" action, which sends this text.
    f.model().setQuestion(QStringLiteral("When do we ship?"));
    const QString call = QString::fromLatin1(method) + u' ' + path;
    // Uses the variants that return at once, as a button would, so the test can press again while
    // the first action is still suspended.
    const auto press = [&](int nth) {
        if (action == QLatin1String("email"))
            f.page.emailSummaryLater();
        else if (action == QLatin1String("regenerate"))
            f.page.regenerateSummaryLater();
        else if (action == QLatin1String("share"))
            f.page.shareToWorkspaceLater(QStringLiteral("o1"));
        else if (action == QLatin1String("stop"))
            f.page.shareToWorkspaceLater(QString());
        else if (action == QLatin1String("link"))
            f.page.copyPublicLinkLater();
        else if (action == QLatin1String("retry"))
            f.model().retryProcessingLater();
        else
            f.model().askLater();
    };
    // What each action shows once its answer (and any reload after it) is in.
    QStringList toasts;
    connect(&f.page, &RecordingDetailPage::toastChanged, &f.page, [&] { toasts << f.page.toast(); });
    QSignalSpy copied(&f.page, &RecordingDetailPage::showCopiedChanged);
    // Tells when an action has run to its end, since each shows that differently. It is used
    // twice: it must be false while the answer is held and turn true after the release.
    const auto done = [&] {
        if (action == QLatin1String("regenerate")) // "Regenerating summary…", then its end
            return toasts.size() >= 2 && !f.model().isLoading();
        // A link that was made shows through the "copied" state, a refused one through its toast,
        // so either counts as the end.
        if (action == QLatin1String("link"))
            return !copied.isEmpty() || !toasts.isEmpty();
        // Success leaves the recording queued again and a refusal leaves an error in the model;
        // this action is judged without a toast.
        if (action == QLatin1String("retry"))
            return f.model().statusText() == QLatin1String("queued") || !f.model().error().isEmpty();
        if (action == QLatin1String("ask"))
            return !f.model().isAsking();
        // E-mail and sharing stay quiet until the answer is in, so their first toast marks the
        // end.
        return !toasts.isEmpty();
    };

    press(1);
    QTRY_COMPARE(countOf(f.fake(), call), 1);
    press(2);
    // Confirms that the second press really fell within the first request. Without it the count
    // below could pass simply because the action was already over.
    QVERIFY(!done());
    holder.reset();
    QTRY_VERIFY(done());
    QCOMPARE(countOf(f.fake(), call), 1);

    // A public link once made is copied again without a request.
    if (action == QLatin1String("link") && reply.status == 200)
        return;
    // The guard must be lifted after a refusal as well as after a success; one that stayed set
    // would leave the count at 1.
    press(3);
    QTRY_COMPARE(countOf(f.fake(), call), 2);
}

void DetailPageTest::commentsPostAndDelete()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    // Three awkward cases in one list: two comments share the id c2, one has no author name, and
    // the order is not sorted.
    f.fake().answer("GET", "/recordings/r1/comments",
        Reply::json(200,
            QJsonArray {commentJson("c2", "u2", "bo", "Later"), commentJson("c1", "u1", QJsonValue::Undefined, "First"),
                commentJson("c2", "u1", "Ada", "Same id")}));
    f.start();
    QCOMPARE(commentIds(f.page), (QStringList {"c2", "c1", "c2"})); // the service's order, unsorted

    // Spaces and a tab alone are not a comment. The post is then called anyway, to show that the
    // method itself refuses and does not rely on a disabled button.
    f.page.setCommentText(QStringLiteral(" \t "));
    QVERIFY(!f.page.canPostComment());
    QCoro::waitFor(f.page.postComment());
    QCOMPARE(f.fake().requestCount(), 0);

    f.fake().answerOnce(
        "POST", "/recordings/r1/comments", Reply::json(201, commentJson("c3", "u1", "Ada", "\nNoted\n")).after(40ms));
    // Blanks and tabs are trimmed from both ends, but the trimming stops at a line break: "
    // \\nNoted\\n\\t" is sent as "\\nNoted\\n".
    f.page.setCommentText(QStringLiteral("  \nNoted\n\t"));
    QVERIFY(f.page.canPostComment()); // line breaks count as text
    f.page.postCommentLater();
    // Both flags have to change before the call returns, so that the button is off while the
    // request runs.
    QVERIFY(f.page.postingComment());
    QVERIFY(!f.page.canPostComment());
    QTRY_VERIFY(!f.page.postingComment());
    // The last request is still the POST, so the comments were not fetched again. The new one is
    // taken from the answer and added at the end.
    QCOMPARE(f.fake().lastRequest().json(), QJsonValue(QJsonObject {{"body", "\nNoted\n"}}));
    QCOMPARE(commentIds(f.page), (QStringList {"c2", "c1", "c2", "c3"}));
    QCOMPARE(f.page.commentText(), QString());

    f.fake().answer("DELETE", "/recordings/r1/comments/c2", Reply::empty(204));
    // Deleting goes by id and removes both entries that share it: c2, c1, c2, c3 becomes c1, c3.
    QCoro::waitFor(f.page.deleteComment(QStringLiteral("c2")));
    QCOMPARE(commentIds(f.page), (QStringList {"c1", "c3"}));
}

void DetailPageTest::commentFailuresKeepTheText()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.fake().answer(
        "GET", "/recordings/r1/comments", Reply::json(200, QJsonArray {commentJson("c1", "u1", "Ada", "Hi")}));
    f.start();
    // A 200 whose body cannot be read counts as a failure, because there is no comment to add to
    // the list.
    f.fake().answer("POST", "/recordings/r1/comments", Reply::raw(200, "not json", "application/json"));
    f.page.setCommentText(QStringLiteral("Keep me"));
    QCoro::waitFor(f.page.postComment());
    QCOMPARE(f.page.commentError(), QStringLiteral("Couldn't post comment."));
    QCOMPARE(f.page.commentText(), QStringLiteral("Keep me"));
    QVERIFY(!f.page.postingComment());

    // After a refused deletion the comment stays in the list, and the page shows its own wording
    // instead of the service's.
    f.fake().answer("DELETE", "/recordings/r1/comments/c1", Reply::error(403, "Not yours"));
    QCoro::waitFor(f.page.deleteComment(QStringLiteral("c1")));
    QCOMPARE(f.page.commentError(), QStringLiteral("Couldn't delete that comment. Try again."));
    QCOMPARE(commentIds(f.page), QStringList {"c1"});

    // A success clears the last failure.
    f.fake().answer("POST", "/recordings/r1/comments", Reply::json(201, commentJson("c2", "u1", "Ada", "Keep me")));
    // The text is not set again: "Keep me" is still in the field from the failed attempt and is
    // what gets posted now.
    QCoro::waitFor(f.page.postComment());
    QCOMPARE(f.page.commentError(), QString());
}

// What the user typed while a comment was on its way is theirs: only the
// text that was sent is cleared.
void DetailPageTest::commentTypedWhilePostingStays()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    f.fake().answer(
        "POST", "/recordings/r1/comments", Reply::json(201, commentJson("c1", "u1", "Ada", "First")).after(60ms));
    f.page.setCommentText(QStringLiteral("First"));
    f.page.postCommentLater();
    // The request must be out before the text changes, otherwise the longer text could be the one
    // that is sent.
    QTRY_COMPARE(f.fake().requestCount(), 1);
    f.page.setCommentText(QStringLiteral("First, and a second thought"));
    QTRY_VERIFY(!f.page.postingComment());
    QCOMPARE(commentIds(f.page), QStringList {"c1"});
    QCOMPARE(f.page.commentText(), QStringLiteral("First, and a second thought"));
}

void DetailPageTest::ownCommentsFollowTheSignedInUser()
{
    PageFixture f;
    // The page need not be started for this, as the answer depends on who is signed in. After
    // signing out there is no user, so even u1's comments are nobody's own.
    QVERIFY(f.page.isOwnComment(QStringLiteral("u1")));
    QVERIFY(!f.page.isOwnComment(QStringLiteral("u2")));
    QCoro::waitFor(f.session.state->signOut());
    QVERIFY(!f.page.isOwnComment(QStringLiteral("u1")));
}

void DetailPageTest::renameRenewsTheLibraryOnlyOnChange()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    QSignalSpy renewed(f.session.state.get(), &AppState::libraryRefreshTokenChanged);
    // Trimmed, this is the title the recording already has, so the rename reports false and sends
    // nothing.
    QVERIFY(!QCoro::waitFor(f.page.saveTitle(QStringLiteral(" Weekly sync "))));
    QCOMPARE(f.fake().requestCount(), 0);

    f.fake().answerOnce("PATCH", "/recordings/r1", Reply::error(500, "no"));
    QVERIFY(!QCoro::waitFor(f.page.saveTitle(QStringLiteral("Planning"))));
    // A refused rename changes nothing in the library, so the token that makes it reload must not
    // move.
    QCOMPARE(renewed.count(), 0);

    // The service answers with a different title from the one sent. The page has to show "Plan B",
    // the title as stored, and not "Planning".
    f.fake().answerOnce(
        "PATCH", "/recordings/r1", Reply::json(200, recordingJson("r1", "ready", {{"title", "Plan B"}})));
    QVERIFY(QCoro::waitFor(f.page.saveTitle(QStringLiteral("Planning"))));
    QCOMPARE(renewed.count(), 1);
    QCOMPARE(f.model().recording()->title, QStringLiteral("Plan B"));
}

void DetailPageTest::deleteReportsOrClosesThePage()
{
    PageFixture f;
    SearchIndexSpy index;
    f.page.setSearchIndex(&index);
    serveReadyRecording(f.fake());
    f.start();
    QSignalSpy deleted(&f.page, &RecordingDetailPage::deleted);

    // The delay keeps the first attempt running while the second press is made; the log below then
    // shows a single DELETE.
    f.fake().answerOnce("DELETE", "/recordings/r1", Reply::error(500, "no").after(30ms));
    f.page.deleteRecordingLater();
    QVERIFY(f.page.isDeleting());
    f.page.deleteRecordingLater(); // a second press while one runs does nothing
    QTRY_VERIFY(!f.page.isDeleting());
    QCOMPARE(f.page.deleteError(), QStringLiteral("Couldn't delete this recording. Try again."));
    QCOMPARE(f.calls(), QStringList {"DELETE /recordings/r1"});

    // Starts as true so that the check fails if the slot never runs. Listeners may close the page
    // on this signal, so the page has to have finished deleting by then.
    bool deletingWhenSignalled = true;
    connect(&f.page, &RecordingDetailPage::deleted, &f.page, [&] { deletingWhenSignalled = f.page.isDeleting(); });
    f.fake().answerOnce("DELETE", "/recordings/r1", Reply::empty(204).after(30ms));
    f.page.deleteRecordingLater();
    QCOMPARE(f.page.deleteError(), QString()); // cleared as the new attempt starts
    QTRY_COMPARE(deleted.count(), 1);
    QVERIFY(!deletingWhenSignalled);
    // One entry after two attempts: the refused one left the search index alone and the accepted
    // one removed the recording from it.
    QCOMPARE(index.removed, QStringList {"r1"});
}

void DetailPageTest::exportsWaitForTheSaveDialog()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    QTemporaryDir dir;
    f.fake().answer("GET", "/recordings/r1/export", Reply::raw(200, "%PDF-1.7", "application/pdf"));
    f.fake().answer("GET", "/recordings/r1/audio-download", Reply::raw(200, "ID3mp3", "audio/mpeg"));
    QSignalSpy requested(&f.page, &RecordingDetailPage::saveRequested);

    // Returns once the file has been fetched and its dialog requested; the file then stays pending
    // until finishSave() or saveTo() answers.
    QCoro::waitFor(f.page.exportRecording(QStringLiteral("pdf")));
    QCOMPARE(f.fake().lastRequest().target, QByteArray("/api/recordings/r1/export?format=pdf"));
    QCOMPARE(f.page.toast(), QString());
    QStringList toasts;
    // Connected after the PDF export, so the list holds the audio's toasts alone: the progress
    // text and its clearing.
    connect(&f.page, &RecordingDetailPage::toastChanged, &f.page, [&] { toasts << f.page.toast(); });
    QCoro::waitFor(f.page.downloadAudio());
    QCOMPARE(toasts, (QStringList {"Preparing MP3…", ""}));
    QCOMPARE(requested.count(), 1); // the second waits for the first dialog
    // The name is made of the recording's title and the ending of the format, and the oldest file
    // is the one offered.
    QCOMPARE(f.page.pendingSaveName(), QStringLiteral("Weekly sync.pdf"));
    QCOMPARE(f.page.pendingSaveFilters(), QStringList {"PDF document (*.pdf)"});

    // The file is moved off the interface thread; it stays the pending one
    // until then, and a second answer meanwhile does not take the next file.
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    // Makes the move slow on purpose. If it ran on the interface thread, the stall measured below
    // would go over the budget.
    f.page.setFileMover(test::slowFileMover());
    QString pendingWhileWriting;
    const double stall = test::longestStallWhile([&] {
        f.page.finishSave(QUrl::fromLocalFile(pdf));
        // A second answer to the same dialog. If it were accepted it would go to the waiting
        // audio, and twice.mp3 would appear in the folder.
        f.page.finishSave(QUrl::fromLocalFile(dir.filePath(QStringLiteral("twice.mp3"))));
        pendingWhileWriting = f.page.pendingSaveName();
        // The next request comes when the move is done and the audio gets its turn, so this also
        // waits for the PDF to be in place.
        requested.wait(test::within(10000));
    });
    QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    QCOMPARE(pendingWhileWriting, QStringLiteral("Weekly sync.pdf"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("twice.mp3"))));
    f.page.setFileMover({});
    QCOMPARE(requested.count(), 2);
    QCOMPARE(f.page.pendingSaveName(), QStringLiteral("Weekly sync.mp3"));
    QFile saved(pdf);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("%PDF-1.7"));

    // Cancelling writes nothing; a failed write is reported.
    QCoro::waitFor(f.page.saveTo(QUrl()));
    // An empty address stands for a cancelled dialog: the audio is given up and nothing else is
    // waiting.
    QVERIFY(!f.page.hasPendingSave());
    QCoro::waitFor(f.page.exportRecording(QStringLiteral("md")));
    QCOMPARE(f.page.pendingSaveName(), QStringLiteral("Weekly sync.md"));
    // Must be announced before the save that logs it. Qt Test also fails the test if the message
    // does not come, so the warning is itself part of what is checked.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saving a file failed")));
    QCoro::waitFor(f.page.saveTo(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing/dir/out.md")))));
    QCOMPARE(f.page.toast(), QStringLiteral("Couldn't save the file"));
    // Neither the cancelled audio nor the failed export left a file here, not even a partial one.
    // The scratch copies have to go as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList {"out.pdf"});
    QTRY_COMPARE(scratchFiles(), QStringList());
}

// A file waits for its save dialog in a private file of the app's scratch
// folder, not in memory; a second press while one is on its way or waiting
// does nothing; cancelling removes the file, saving moves it into place.
void DetailPageTest::downloadsWaitInAPrivateFileUntilTheDialogAnswers()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    QTemporaryDir dir;
    // 3,145,733 bytes: three MiB plus five, so the end does not fall on a round block size and a
    // lost tail would show in the size check.
    const QByteArray audio = filePiece(0, 3 * 1024 * 1024 + 5);
    // The delay makes sure the second press below arrives while the first download is still
    // running.
    f.fake().answer("GET", "/recordings/r1/audio-download", Reply::raw(200, audio, "audio/mpeg").after(100ms));
    f.fake().answer("GET", "/recordings/r1/export", Reply::raw(200, "# Notes", "text/markdown"));
    QSignalSpy requested(&f.page, &RecordingDetailPage::saveRequested);

    f.page.downloadAudioLater();
    QCoro::waitFor(f.page.downloadAudio()); // while the first runs
    QTRY_COMPARE(requested.count(), 1);
    QCoro::waitFor(f.page.downloadAudio()); // while its file waits for the dialog
    // Three presses and one request: the second came during the download, the third while its file
    // was waiting for the dialog.
    QCOMPARE(countOf(f.fake(), QStringLiteral("GET /recordings/r1/audio-download")), 1);
    QCOMPARE(f.page.pendingSaveName(), QStringLiteral("Weekly sync.mp3"));
    QCOMPARE(scratchFiles().size(), 1);
    const QFileInfo waiting(QDir(ScratchFolder::path()).filePath(scratchFiles().constFirst()));
    QCOMPARE(waiting.size(), audio.size());
    // Readable and writable by the owner alone, as the recording may be private and waits here for
    // as long as the dialog is open.
    QCOMPARE(modeOf(waiting.filePath()), 0600);

    // Another kind of file waits behind it, once.
    QCoro::waitFor(f.page.exportRecording(QStringLiteral("md")));
    QCoro::waitFor(f.page.exportRecording(QStringLiteral("md")));
    // The guard works per kind of file: the waiting audio did not block the export, but the second
    // export did nothing.
    QCOMPARE(countOf(f.fake(), QStringLiteral("GET /recordings/r1/export")), 1);
    QCOMPARE(scratchFiles().size(), 2);

    // Cancelling removes the audio; the export comes next and is moved into place.
    QCoro::waitFor(f.page.saveTo(QUrl()));
    QCOMPARE(requested.count(), 2);
    QCOMPARE(f.page.pendingSaveName(), QStringLiteral("Weekly sync.md"));
    // Of the two waiting files the cancelled audio goes and the export stays, so exactly one is
    // left.
    QTRY_COMPARE(scratchFiles().size(), 1);
    const QString md = dir.filePath(QStringLiteral("notes.md"));
    QCoro::waitFor(f.page.saveTo(QUrl::fromLocalFile(md)));
    QVERIFY(!f.page.hasPendingSave());
    QCOMPARE(scratchFiles(), QStringList());
    QFile saved(md);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("# Notes"));

    // Once its dialog has been answered, the same file can be fetched again.
    QCoro::waitFor(f.page.downloadAudio());
    QCOMPARE(countOf(f.fake(), QStringLiteral("GET /recordings/r1/audio-download")), 2);
    QVERIFY(f.page.hasPendingSave());
    QCoro::waitFor(f.page.saveTo(QUrl()));
    QTRY_COMPARE(scratchFiles(), QStringList());
}

// A long file goes through a small window of memory on its way to the disk,
// and the interface thread keeps turning meanwhile.
void DetailPageTest::longDownloadsKeepMemoryBounded()
{
    PageFixture f;
    serveReadyRecording(f.fake());
    f.start();
    // More than six times the 32 MiB of growth allowed below, so a download that gathered the file
    // in memory could not pass unnoticed.
    constexpr qint64 size = 200LL * 1024 * 1024;
    // The body is made by filePiece as it is sent, so the test need not hold 200 MiB either, which
    // would spoil the measurement.
    f.fake().answer("GET", "/recordings/r1/audio-download", Reply::streamed(200, size, filePiece, "audio/mpeg"));
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("long.mp3"));

    // Started before the download, and stopped after the save, so both the receiving and the move
    // into place are measured.
    ResidentPeak peak;
    const double stall = test::longestStallWhile([&] {
        QCoro::waitFor(f.page.downloadAudio());
        QCoro::waitFor(f.page.saveTo(QUrl::fromLocalFile(mp3)));
    });
    const qint64 growth = peak.stop();
#ifndef QUILLET_SANITIZED
    // (A sanitizer keeps freed blocks aside on purpose, so only a plain build can tell.)
    QVERIFY2(growth < 32LL * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 MiB").arg(growth >> 20)));
#else
    Q_UNUSED(growth);
#endif
    // The stalls here are work (the blocks passing through), not a wait, and
    // a sanitizer build does the work several times slower.
    QVERIFY2(stall < test::within(int(test::stallBudgetMs)), qPrintable(QString::number(stall)));
    QVERIFY(!f.page.hasPendingSave());

    QFile saved(mp3);
    QCOMPARE(saved.size(), size);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Read back in blocks for the same reason of memory: 200 MiB in steps of 4 MiB is 50 rounds.
    // On a mismatch the message gives the offset of the block.
    constexpr qint64 block = 4 * 1024 * 1024;
    for (qint64 at = 0; at < size; at += block)
        QVERIFY2(saved.read(block) == filePiece(at, std::min(block, size - at)), qPrintable(QString::number(at)));
    QCOMPARE(scratchFiles(), QStringList());
}

void DetailPageTest::safeFileNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Weekly sync"
                           << "Weekly sync.pdf";
    // Both kinds of slash are dropped rather than replaced, so the parts run together.
    QTest::newRow("separators") << "a/b\\c"
                                << "abc.pdf";
    // Without the slashes this is "....etcpasswd", and dropping the leading dots leaves
    // "etcpasswd", a plain name in the chosen folder.
    QTest::newRow("climbing") << "../../etc/passwd"
                              << "etcpasswd.pdf";
    QTest::newRow("hidden") << ".bashrc"
                            << "bashrc.pdf";
    QTest::newRow("nul") << QStringLiteral("x") + QChar(u'\0') + QStringLiteral("y") << "xy.pdf";
    // A file name needs something before the ending, so "Recording" steps in. The same happens
    // below when removing the dots leaves nothing.
    QTest::newRow("empty") << ""
                           << "Recording.pdf";
    QTest::newRow("only dots") << "..."
                               << "Recording.pdf";
}

void DetailPageTest::safeFileNames()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(RecordingDetailPage::safeFileName(title, QStringLiteral("pdf")), name);
}

void DetailPageTest::saveDialogOpensInAFolderThatExists()
{
    QTemporaryDir home;
    // Kept so that the real environment can be put back; the variables belong to the whole process
    // and later tests use them too.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // The configuration folder moves as well, because the user's own settings there may name
    // another downloads folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    // Asked once before and once after the Downloads folder is made: first the home folder is the
    // fallback, then the new folder is chosen. The answer therefore must not be remembered between
    // calls.
    const QUrl withoutDownloads = RecordingDetailPage::defaultSaveFolder();
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
    const QUrl withDownloads = RecordingDetailPage::defaultSaveFolder();
    // Put back before the comparisons, because a failed QCOMPARE leaves the function at once and
    // would skip this.
    qputenv("HOME", oldHome);
    // A null value means the variable was not set at all, which differs from being set to an empty
    // text, so it is removed again in that case.
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
    QCOMPARE(withoutDownloads, QUrl::fromLocalFile(home.path()));
    QCOMPARE(withDownloads, QUrl::fromLocalFile(home.filePath(QStringLiteral("Downloads"))));
}

void DetailPageTest::webLinkStaysOnTheServiceHost()
{
    PageFixture f;
    // The page has not been started: the link is built from the session's service address and the
    // recording id alone.
    const QUrl link = f.page.webLink();
    QCOMPARE(link.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(link.path(QUrl::FullyEncoded), QStringLiteral("/app/recording/r1"));
    QVERIFY(!link.hasQuery());

    RecordingDetailPage other;
    other.setAppState(f.session.state.get());
    // An id with characters that mean something in an address. The slash becomes %2F and the
    // question mark %3F, so the id stays one path segment and cannot begin a query.
    other.setRecordingId(QStringLiteral("../x?y"));
    QCOMPARE(other.webLink().path(QUrl::FullyEncoded), QStringLiteral("/app/recording/..%2Fx%3Fy"));
    QVERIFY(!other.webLink().hasQuery());
}

void DetailPageTest::stopEndsPolling()
{
    PageFixture f;
    f.page.setPollInterval(10ms);
    // A status that is not final, so the page goes on polling for as long as it is allowed to.
    f.fake().answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "transcribing")));
    f.fake().answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("transcribing")));
    QCoro::waitFor(f.page.start());
    QTRY_VERIFY(countOf(f.fake(), "GET /recordings/r1/status") >= 2);
    f.page.stop();
    // A poll already under way may still arrive, so the baseline is taken a little later. The 60
    // ms after that would hold several polls at 10 ms each.
    QTest::qWait(30);
    const qsizetype after = countOf(f.fake(), "GET /recordings/r1/status");
    QTest::qWait(60);
    QCOMPARE(countOf(f.fake(), "GET /recordings/r1/status"), after);
}

// Off screen (its window closed) the page polls nothing; back on screen it
// starts again: the recording, its workspaces and comments, and the poll.
void DetailPageTest::offScreenStopsThePollAndBackOnScreenStartsAgain()
{
    PageFixture f;
    f.page.setPollInterval(10ms);
    f.fake().answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "transcribing")));
    f.fake().answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("transcribing")));
    QCoro::waitFor(f.page.start());
    QTRY_VERIFY(countOf(f.fake(), "GET /recordings/r1/status") >= 2);

    // The poll has to be off as soon as the call returns; the short wait below is for requests
    // already on their way.
    f.page.setShown(false);
    QVERIFY(!f.model().isPolling());
    QTest::qWait(30);
    f.fake().clearRequests();
    QTest::qWait(60);
    QCOMPARE(f.calls(), QStringList());
    // A start asked for meanwhile waits for the page to be back.
    QCoro::waitFor(f.page.start());
    QCOMPARE(f.calls(), QStringList());

    // Coming back on screen starts the page without a further call to start().
    f.page.setShown(true);
    // The comments are the last thing a start asks for, so once they are in the log the counts of
    // the recording and the workspaces below are final.
    QTRY_VERIFY(countOf(f.fake(), "GET /recordings/r1/comments") == 1);
    QCOMPARE(countOf(f.fake(), "GET /recordings/r1"), 1);
    QCOMPARE(countOf(f.fake(), "GET /orgs"), 1);
    QVERIFY(f.model().isPolling());
    QTRY_VERIFY(countOf(f.fake(), "GET /recordings/r1/status") >= 2);
}

// A start still waiting for the recording when the page leaves the screen
// starts no poll when the answer comes, and asks for nothing more.
void DetailPageTest::startUnderWayWhenThePageLeavesPollsNothing()
{
    PageFixture f;
    f.page.setPollInterval(10ms);
    f.fake().answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "transcribing")).after(60ms));
    f.fake().answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("transcribing")));
    f.page.startLater();
    // The request must have gone out before the page leaves the screen, otherwise this would test
    // a start that never began.
    QTRY_COMPARE(f.fake().requestCount(), 1);
    f.page.setShown(false);
    // The answer is still taken in while the page is off screen; what must not follow is the poll.
    QTRY_VERIFY(f.model().hasRecording());
    QTest::qWait(60);
    QVERIFY(!f.model().isPolling());
    // Loading the recording still asks for the audio address. The workspaces, the comments and the
    // status are missing, as the rest of the start was given up.
    QCOMPARE(f.calls(), (QStringList {"GET /recordings/r1", "GET /recordings/r1/audio-url"}));
}

// The page's own client reports a refused token like the shared one: the
// session goes back to sign-in instead of a card whose "Try again" cannot work.
void DetailPageTest::refusedTokenEndsTheSession()
{
    PageFixture f;
    // The 401 reaches the page's own client, and the check is on the shared session: it has to
    // sign out and drop the stored token.
    f.fake().answer("GET", "/recordings/r1", Reply::error(401, "Not authenticated"));
    QCoro::waitFor(f.page.start());
    QTRY_COMPARE_WITH_TIMEOUT(f.session.state->authState(), AppState::AuthState::SignedOut, 5000);
    QVERIFY(!f.session.tokens.token());
}

void DetailPageTest::closingMidRequestEndsItsCoroutine()
{
    // Built by hand instead of with PageFixture, because the page has to be destroyed in the
    // middle of the test while the session lives on.
    SessionFixture session;
    session.signInThroughRestore();
    serveReadyRecording(session.fake);
    // Long enough for the page to be closed while this answer is still outstanding.
    session.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "ready")).after(300ms));
    auto page = std::make_unique<RecordingDetailPage>();
    page->setPollInterval(1h);
    page->setAppState(session.state.get());
    page->setRecordingId(QStringLiteral("r1"));
    bool ended = false;
    // Awaits the start and notes when it returns. The closure is a named variable because a
    // coroutine lambda reads its captures from the closure object, which must outlive the
    // suspended coroutine.
    auto watch = [&ended](QCoro::Task<void> start) -> QCoro::Task<void> {
        co_await std::move(start);
        ended = true;
    };
    // Kept in a variable while the page goes away, so the test has a caller that is still waiting
    // for the start.
    QCoro::Task<void> running = watch(page->start());
    // The request goes out through the process-wide session, not one of the page's own.
    QTRY_COMPARE(session.nam.findChildren<QNetworkReply *>().size(), 1);
    // Closes the page with one request open. The waiting caller still has to be resumed, as a
    // coroutine left suspended would never set `ended`, and the open reply has to disappear from
    // the shared network manager.
    page.reset();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QTRY_VERIFY(session.nam.findChildren<QNetworkReply *>().isEmpty());
}

// Supplies main() with a Qt application object and an event loop for the waits. The moc file is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(DetailPageTest)
#include "tst_detailpage.moc"
