/*
 * Runs the library screen's list, folders, row actions, importer and status poller against a fake
 * HTTP service, and checks both what they show and which requests they send. init() builds a new
 * service, client and screen for each test or data row, with the clock fixed at noon UTC on 1 May
 * 2024. A test then sets answers, acts, and waits for loading or importing to end; replacing an
 * answer midway stands for a change on the service. Import records live on disk for the whole
 * process, so cleanup() empties the journal between tests.
 */
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <time.h>
#include <unistd.h>

#include "service/APIClient.h"
#include "DemoService.h"
#include "FakeService.h"
#include "StatusBody.h"
#include "platform/FileChooser.h"
#include "design/FileChooserModel.h"
#include "design/Format.h"
#include "design/SingletonInstance.h"
#include "library/ImportJournal.h"
#include "library/LibraryImport.h"
#include "library/LibraryModel.h"
#include "library/LibraryScreen.h"
#include "session/AppState.h"
#include "quilletkit/MediaTypes.h"
#include "service/ScratchFolder.h"

using namespace quillet;
using quillet::test::DemoService;
using quillet::test::FakeService;
using quillet::test::Reply;
using quillet::test::Request;

namespace {

// Builds a recording whose three statuses are final, so the poller leaves it alone unless a test
// overwrites "status" afterwards. The creation time doubles as the update time. An empty folder or
// share token leaves its key out instead of sending an empty string, which is how an answer says
// that a recording lies in no folder or has no link yet.
QJsonObject recordingJson(const QString &id, const QString &title,
    const QString &createdAt = QStringLiteral("2024-05-01T10:00:00Z"), const QString &folderId = {},
    const QString &shareToken = {})
{
    QJsonObject o {{QStringLiteral("id"), id}, {QStringLiteral("title"), title},
        {QStringLiteral("use_case_type"), QStringLiteral("meeting")},
        {QStringLiteral("source_type"), QStringLiteral("upload")}, {QStringLiteral("duration_seconds"), 95.0},
        {QStringLiteral("status"), QStringLiteral("ready")},
        {QStringLiteral("transcript_status"), QStringLiteral("ready")},
        {QStringLiteral("summary_status"), QStringLiteral("ready")}, {QStringLiteral("created_at"), createdAt},
        {QStringLiteral("updated_at"), createdAt}};
    if (!folderId.isEmpty())
        o.insert(QStringLiteral("folder_id"), folderId);
    if (!shareToken.isEmpty())
        o.insert(QStringLiteral("share_token"), shareToken);
    return o;
}

QJsonObject page(const QJsonArray &items, qint64 total = -1)
{
    // A negative total means "as many as the items given". Any other value is sent as it is, so
    // four items can claim a total of 57.
    return {{QStringLiteral("items"), items}, {QStringLiteral("total"), total < 0 ? items.size() : total}};
}

// The count is more than decoration: the model compares it with the rows it has listed to decide
// whether a folder can have more on later pages. A test that pages through a folder must therefore
// give its real size, since the default of 0 makes it an empty folder.
QJsonObject folderJson(const QString &id, const QString &name, int recordings = 0)
{
    return {
        {QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("recording_count"), recordings}};
}

// Records what the model hands to the system search.
class RecordingIndexSpy : public RecordingSearchIndex
{
public:
    // Keeps one list of ids for each call, so a test can check how the calls were divided as well
    // as what they carried.
    void indexRecordings(const QList<Item> &items) override
    {
        QStringList ids;
        for (const Item &item : items)
            ids << item.id;
        indexed << ids;
    }
    void removeRecordings(const QStringList &ids) override { removed << ids; }
    void keepOnlyRecordings(const QStringList &ids) override { keptOnly << ids; }
    // Not recorded, as the tests look only at the other three calls.
    void removeAll() override { }

    QList<QStringList> indexed;
    QList<QStringList> removed;
    QList<QStringList> keptOnly;
};

// CPU time this thread has used, in nanoseconds: unlike the wall clock, it
// does not grow when other programs hold the cores.
qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // The seconds are widened to 64 bits before the multiplication: 3 s and 5 ns give 3000000005,
    // already more than a signed 32-bit integer holds.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Takes the list by value because it sorts it. With an even count the upper of the two middle
// values is returned: of 20 costs, the one at index 10 after sorting. A median is used so that one
// slow page does not decide a comparison. The list must not be empty, as there would be no element
// to read.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Keeps the order and any repeats, so one comparison with a list of ids finds missing, doubled and
// misplaced recordings alike.
QStringList ids(const QList<Recording> &recordings)
{
    QStringList list;
    for (const Recording &r : recordings)
        list << r.id;
    return list;
}

} // namespace

// Qt Test calls init() and cleanup() around every row of a data-driven test, not just around the
// test function, so the objects behind the pointers are new for each row. What lives outside them
// is not renewed: the folders on disk, the clipboard and the installed singletons. A test that
// changes one of those must cope with what an earlier one left, or put it back.
class TestLibraryModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void queryItems_data();
    void queryItems();
    void typingLoadsOnceAfterPause();
    void slowOlderAnswerDoesNotWin();
    void folderFilterKeepsServiceTotal();
    void failedListKeepsRowsAndStillLoadsFolders();
    void everyLoadAsksForTheFolders_data();
    void everyLoadAsksForTheFolders();
    void failedLoadIsShownAsAFailure_data();
    void failedLoadIsShownAsAFailure();
    void nextPagesReachEveryRecording();
    void viewAskingForMoreWhileShownGetsNoRepeats_data();
    void viewAskingForMoreWhileShownGetsNoRepeats();
    void newSearchStartsAtFirstPage();
    void pagesCostWhatTheyAdd();
    void folderPagesOnUntilItsRecordingsCome_data();
    void folderPagesOnUntilItsRecordingsCome();
    void failedLaterPageIsAFailedLoad_data();
    void failedLaterPageIsAFailedLoad();
    void reloadsChangeRowsInPlace_data();
    void reloadsChangeRowsInPlace();
    void reloadOfADeepListAsksForItsFirstPage();
    void createFolderPressedTwiceSendsOne();
    void deleteFolder_data();
    void deleteFolder();

    void importCreatesUploadsAndProcesses();
    void importFailures_data();
    void importFailures();
    void unreadableFileImportsWithZeroDuration();
    void choosingAFileToImport();
    void importFolderIsLookedUpApart();
    void importDialogOffersEveryAudioFile();
    void dropAcceptsOnlyLocalRegularFiles_data();
    void dropAcceptsOnlyLocalRegularFiles();
    void firstImportToEndClearsIndicator();
    void failedUploadKeepsItsRecording();
    void importOutlivesItsScreen();
    void interruptedImportsAreSettledAtLaunch_data();
    void interruptedImportsAreSettledAtLaunch();
    void onlyARecordUnderItsOwnNameIsAnImport_data();
    void onlyARecordUnderItsOwnNameIsAnImport();
    void leftoverBodiesGoAtLaunch();
    void reloadsWhileStatusesAdvance();
    void pollAsksForTheListOnlyWhenAStatusSettles_data();
    void pollAsksForTheListOnlyWhenAStatusSettles();
    void failedLoadIsTriedAgainUntilOneSucceeds_data();
    void failedLoadIsTriedAgainUntilOneSucceeds();
    void statusLearntElsewhereShowsInPlace();
    void pollFollowsOnlyTheRowsOnScreen();
    void statusChangesTouchOnlyTheirRows();

    void moveToNoFolder_data();
    void moveToNoFolder();
    void moveTellsWhatWasChosen_data();
    void moveTellsWhatWasChosen();
    void renameSendsTrimmedTitle();
    void renameFarDownWhileTheFirstPageReloads_data();
    void renameFarDownWhileTheFirstPageReloads();
    void copyLinkCreatesOnceThenReuses();
    void copyLinkFailureLeavesClipboard();
    void noticeGoesWhenTheFirstClearingComes();
    void headingsFollowTheClockPastMidnight();
    void deleteClearsSelectionAtOnce();
    void searchIndexFollowsLoadsAndDeletes();
    void searchIndexKeepsOnlyWhatTheWholeLibraryLists();

private:
    [[nodiscard]] QList<Request> requests(const QByteArray &method, const QByteArray &apiPath) const;
    void serveLibrary(const QJsonArray &items, qint64 total = -1);
    void servePagedLibrary(int count, std::chrono::milliseconds laterPagesDelay = {}, const QList<int> &inFolder = {});
    void serveLargeLibrary(int count, const QString &status);
    void loadEveryPage();
    void loadAndWait();
    /// The status poll comes round every few milliseconds.
    void pollQuickly();
    /// The status poll does not come round again within a test.
    void pollRarely();
    QString makeAudio(const QString &name, double seconds);
    /// Signs `state` in against the fake and hands it to the model.
    void signInTheModel(AppState &state);

    // These are declared in the order they are made. The client is given a bare pointer to the
    // network manager, and the model a bare pointer to the client, so cleanup() takes them down
    // from the screen back to the service.
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::unique_ptr<APIClient> m_client;
    std::unique_ptr<LibraryScreen> m_screen;
    // Belongs to m_screen and is valid only as long as that is. A test that destroys the screen
    // early sets this to null as well.
    LibraryModel *m_model = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Pages after the first answer 503 "Busy" while set (servePagedLibrary).
    bool m_laterPagesFail = false;
};

void TestLibraryModel::initTestCase()
{
    // Import records and upload bodies of this process only.
    static QTemporaryDir home;
    QVERIFY(home.isValid());
    // Set before the first test, so that the journal and the scratch folder are found below the
    // temporary folder from the start. The folder is static because it has to last for the whole
    // process, beyond this function and beyond any one test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
}

// The service is started before its address is read for the client. The empty folder list and the
// empty library are answers in place from the beginning, so a load that a test does not care about
// succeeds and raises no error. Tests that need other content replace these answers before they
// load.
void TestLibraryModel::init()
{
    m_fake = std::make_unique<FakeService>();
    QVERIFY(m_fake->start());
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_client = std::make_unique<APIClient>(m_fake->baseUrl(), QStringLiteral("token"), m_nam.get());
    m_screen = std::make_unique<LibraryScreen>();
    m_model = m_screen->list();
    m_model->setApi(m_client.get());
    // With noon on a fixed day, the dates written in the tests fall under the same headings
    // whenever and wherever they run.
    m_model->setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()); }, QTimeZone::utc());
    m_dir = std::make_unique<QTemporaryDir>();
    m_fake->answer("GET", QStringLiteral("/folders"), Reply::json(200, QJsonArray {}));
    serveLibrary({});
}

// The screen goes first because its model still points to the client, then the client because it
// uses the network manager. m_model is only borrowed, so it is set to null together with its
// owner. Everything here must also work after a test that stopped halfway or dropped the screen
// itself; resetting an empty pointer does nothing.
void TestLibraryModel::cleanup()
{
    m_screen.reset();
    m_model = nullptr;
    m_client.reset();
    m_nam.reset();
    m_fake.reset();
    m_dir.reset();
    // An import a test left waiting would be settled by the next test's.
    for (const ImportJournal::Entry &entry : ImportJournal().loadAll())
        ImportJournal().finish(entry.key);
}

// Returns the recorded requests in their order of arrival, which the checks on page offsets rely
// on. The path has to match exactly and is compared without the query: "/recordings" finds every
// page of the list, but not "/recordings/r9/status" or an upload.
QList<Request> TestLibraryModel::requests(const QByteArray &method, const QByteArray &apiPath) const
{
    QList<Request> found;
    for (const Request &r : m_fake->requests()) {
        if (r.method == method && r.apiPath() == apiPath)
            found << r;
    }
    return found;
}

// Gives the same items whatever is asked: limit, offset and search text are ignored. A test about
// paging or searching needs servePagedLibrary() or serveLargeLibrary() instead. Calling this again
// replaces the answer for the loads that follow, while what the model already shows stays until it
// loads.
void TestLibraryModel::serveLibrary(const QJsonArray &items, qint64 total)
{
    m_fake->answer("GET", QStringLiteral("/recordings"), Reply::json(200, page(items, total)));
}

// A library of `count` recordings, newest first, one per hour, answered a page
// at a time as the service does (limit, offset, q on the title); pages after
// the first can come late, or fail. Those numbered in `inFolder` lie in folder
// "f1", which the folders list with its size.
void TestLibraryModel::servePagedLibrary(
    int count, std::chrono::milliseconds laterPagesDelay, const QList<int> &inFolder)
{
    // The plain values are captured by copy because the route is used long after this call has
    // returned. `this` is captured for the failure flag, which is read at each request, so a test
    // can make later pages fail, and recover, without setting a new route.
    m_fake->route("GET", QStringLiteral("/recordings"), [this, count, laterPagesDelay, inFolder](const Request &r) {
        // A missing or unreadable number becomes 0, so a request without a limit would get an
        // empty page.
        const int limit = r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt();
        const int offset = r.queryValue(QStringLiteral("offset")).value_or(QString()).toInt();
        const QString q = r.queryValue(QStringLiteral("q")).value_or(QString());
        QJsonArray matching;
        const QDateTime newest(QDate(2024, 5, 1), QTime(11, 0), QTimeZone::utc());
        for (int i = 0; i < count; ++i) {
            const QString title = QStringLiteral("Recording %1").arg(i);
            // Every title contains the empty string, so a request without a search text matches
            // the whole library. "Recording 1" matches as a part of the title and so brings 10 to
            // 19 and 100 to 199 too.
            if (title.contains(q))
                matching.append(recordingJson(QStringLiteral("r%1").arg(i), title,
                    newest.addSecs(-3600LL * i).toString(Qt::ISODate),
                    inFolder.contains(i) ? QStringLiteral("f1") : QString()));
        }
        // The first page is let through even while the flag is set, so a test can open the list
        // and fail only what follows.
        if (offset > 0 && m_laterPagesFail)
            return Reply::error(503, QStringLiteral("Busy"));
        QJsonArray items;
        // Of 250 matches, offset 200 with limit 100 runs to min(300, 250) and gives the last 50.
        // An offset at or past the end gives an empty page, not an error.
        for (int i = offset; i < std::min<int>(offset + limit, int(matching.size())); ++i)
            items.append(matching.at(i));
        // The total counts the matches of the search, not the library, and is the same on every
        // page. The model learns from it whether more can be loaded.
        return Reply::json(200, page(items, matching.size()))
            .after(offset > 0 ? laterPagesDelay : std::chrono::milliseconds {});
    });
    m_fake->answer("GET", QStringLiteral("/folders"),
        Reply::json(200, QJsonArray {folderJson(QStringLiteral("f1"), QStringLiteral("Work"), int(inFolder.size()))}));
}

// A library of `count` recordings in `status`, newest first, one per hour;
// each page is made as it is asked for, so the fake's work per page does not
// grow with the library.
void TestLibraryModel::serveLargeLibrary(int count, const QString &status)
{
    // Unlike the paged library above, this one ignores the search text and has no folders.
    // Building just the items between offset and limit is what lets tests use many thousands of
    // recordings and still measure the model's own work.
    m_fake->route("GET", QStringLiteral("/recordings"), [count, status](const Request &r) {
        const int limit = r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt();
        const int offset = r.queryValue(QStringLiteral("offset")).value_or(QString()).toInt();
        const QDateTime newest(QDate(2024, 5, 1), QTime(11, 0), QTimeZone::utc());
        QJsonArray items;
        for (int i = offset; i < std::min(offset + limit, count); ++i) {
            QJsonObject r = recordingJson(QStringLiteral("r%1").arg(i), QStringLiteral("Recording %1").arg(i),
                newest.addSecs(-3600LL * i).toString(Qt::ISODate));
            r.insert(QStringLiteral("status"), status);
            items.append(r);
        }
        return Reply::json(200, page(items, count));
    });
}

// Waits for each page before asking for the next one: a loadMore() while a page is on its way asks
// for nothing, so without the wait the loop would only spin.
void TestLibraryModel::loadEveryPage()
{
    loadAndWait();
    while (m_model->canLoadMore()) {
        m_model->loadMore();
        QTRY_VERIFY(!m_model->isLoading());
    }
}

// Relies on reload() having raised isLoading() by the time it returns, else the wait would be over
// at once. Loading ends only when the folders have been answered too, which tests that look at the
// folder list right afterwards depend on. A wait that fails here leaves this helper and records
// the failure, but the calling test goes on with its next line.
void TestLibraryModel::loadAndWait()
{
    m_model->reload();
    QTRY_VERIFY(!m_model->isLoading());
}

void TestLibraryModel::pollQuickly()
{
    m_model->statusPoller().setIntervals(std::chrono::milliseconds(10), std::chrono::milliseconds(40));
}

void TestLibraryModel::pollRarely()
{
    // At a minute, no poll falls into a test by chance, so requests can be counted exactly. A test
    // that wants one emits the poller's due() itself, or sets quick intervals and hides and shows
    // the list so that the waiting starts over.
    m_model->statusPoller().setIntervals(std::chrono::milliseconds(60000), std::chrono::milliseconds(60000));
}

// Needed by the import tests that look at the journal, because a record names the account its
// import belongs to. The id "u1" given here is the one those tests later pass to resumeAll(). The
// answer for the organisations is set first, so that signing in finds one if it asks. The token is
// the same as that of the client made in init().
void TestLibraryModel::signInTheModel(AppState &state)
{
    m_fake->answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {}));
    TokenResponse signedIn;
    signedIn.accessToken = QStringLiteral("token");
    signedIn.user.id = QStringLiteral("u1");
    QCoro::waitFor(state.signIn(signedIn));
    m_model->setAppState(&state);
}

// Makes a real sound file, a 440 Hz tone in AAC, with the ffmpeg program, which must be installed;
// the container follows from the extension of the name. Returns an empty string when ffmpeg cannot
// be started, fails or takes over 30 seconds, so callers check for that first and do not import a
// file that is not there.
QString TestLibraryModel::makeAudio(const QString &name, double seconds)
{
    const QString path = m_dir->filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:a"),
            QStringLiteral("aac"), path});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// The query is compared byte for byte, so the order of the parameters and their encoding are part
// of what is checked. A plus sign has to leave as %2B because a bare one in a query is widely read
// as a space, and "C++" would then search for something else. Empty values are left out
// altogether, but spaces are a search text like any other.
void TestLibraryModel::queryItems_data()
{
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("useCase");
    QTest::addColumn<QByteArray>("rawQuery");

    QTest::newRow("nothing") << QString() << QString() << QByteArray("limit=100&offset=0");
    QTest::newRow("spaces are sent") << QStringLiteral("   ") << QString()
                                     << QByteArray("limit=100&offset=0&q=%20%20%20");
    QTest::newRow("voice idea") << QString() << QStringLiteral("voice_idea")
                                << QByteArray("limit=100&offset=0&use_case=voice_idea");
    QTest::newRow("plus encoded") << QStringLiteral("C++") << QStringLiteral("class")
                                  << QByteArray("limit=100&offset=0&q=C%2B%2B&use_case=class");
}

void TestLibraryModel::queryItems()
{
    QFETCH(QString, searchText);
    QFETCH(QString, useCase);
    QFETCH(QByteArray, rawQuery);

    m_model->setSearchText(searchText);
    m_model->setUseCaseFilter(useCase);
    // Choosing a use case loads at once, while a search text alone waits for the typing pause.
    // Calling reload() in the rows with a use case as well would send a second request and break
    // the count of one below.
    if (useCase.isEmpty())
        m_model->reload();
    QTRY_VERIFY(!m_model->isLoading());
    const QList<Request> lists = requests("GET", "/recordings");
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists.first().rawQuery.value_or(QByteArray()), rawQuery);
}

// Checks that typing loads once, after the last edit and with the last text. The service's arrival
// times are read from the same clock as the edits. The lower bound of 285 ms is a pause of 300 ms
// less the 5 % that a coarse timer may be early.
void TestLibraryModel::typingLoadsOnceAfterPause()
{
    QElapsedTimer clock;
    qint64 lastEdit = 0;
    QList<qint64> arrivals;
    connect(m_fake.get(), &FakeService::requestReceived, this, [&](const Request &r) {
        if (r.apiPath() == "/recordings")
            arrivals << clock.elapsed();
    });
    clock.start();
    // The edits are 100 ms apart, well inside the pause, so each one has to start the pause again.
    // If the first edit's timer were left running, it would fire with "mee" not yet typed or too
    // soon after it.
    for (const char *text : {"m", "me", "mee"}) {
        m_model->setSearchText(QString::fromLatin1(text));
        lastEdit = clock.elapsed();
        QTest::qWait(100);
    }
    QTRY_COMPARE(arrivals.size(), 1);
    // Longer than a whole pause, so a second load started by one of the earlier edits would have
    // arrived by now.
    QTest::qWait(400);
    QCOMPARE(arrivals.size(), 1);
    // The pause's timer is a coarse one, which may fire up to 5 % early.
    QVERIFY2(arrivals.first() - lastEdit >= 285, qPrintable(QString::number(arrivals.first() - lastEdit)));
    QCOMPARE(requests("GET", "/recordings").first().queryValue(QStringLiteral("q")), QStringLiteral("mee"));
}

// Two loads overlap and the older one is answered last. Its answer must be dropped, or the list
// would show results for a search text that is no longer in the field.
void TestLibraryModel::slowOlderAnswerDoesNotWin()
{
    m_fake->answerOnce("GET", QStringLiteral("/recordings"),
        Reply::json(200, page({recordingJson(QStringLiteral("old"), QStringLiteral("Old"))}))
            .after(std::chrono::milliseconds(400)));
    m_fake->answerOnce("GET", QStringLiteral("/recordings"),
        Reply::json(200, page({recordingJson(QStringLiteral("new"), QStringLiteral("New"))})));
    m_model->reload();
    // The two single answers are handed out in order of arrival. Waiting until the first request
    // is in ties the slow "old" answer to the older load; without this the two could be swapped.
    QVERIFY(m_fake->waitForRequests(1));
    m_model->setSearchText(QStringLiteral("n"));
    // Loads at once instead of waiting for the typing pause, so the second request is answered
    // well inside the 400 ms the first is held back.
    m_model->reload();
    QTRY_COMPARE(ids(m_model->recordings()), QStringList {QStringLiteral("new")});
    QVERIFY(m_model->isLoading()); // the older load still runs
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(ids(m_model->recordings()), QStringList {QStringLiteral("new")});
}

// The service answers with four recordings from different folders, and the model picks those of
// the chosen one: a and d for "f1". The total stays at the service's 57, as it speaks of the whole
// listing and not of the rows left after the choice.
void TestLibraryModel::folderFilterKeepsServiceTotal()
{
    serveLibrary({recordingJson(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("2024-05-01T10:00:00Z"),
                      QStringLiteral("f1")),
                     recordingJson(QStringLiteral("b"), QStringLiteral("B")),
                     recordingJson(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("2024-05-01T09:00:00Z"),
                         QStringLiteral("f2")),
                     recordingJson(QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("2024-05-01T08:00:00Z"),
                         QStringLiteral("f1"))},
        57);
    m_screen->folderList()->selectFolder(QStringLiteral("f1"));
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(ids(m_model->recordings()), (QStringList {QStringLiteral("a"), QStringLiteral("d")}));
    QCOMPARE(m_model->total(), 57);
    QCOMPARE(m_model->rows()->rowCount(), 2);
}

// A failed list must not cost the reader what is already on screen: row "a" and its total stay.
// The folders are a request of their own in the same load and are taken over even so. The failure
// is raised once and kept as the error text.
void TestLibraryModel::failedListKeepsRowsAndStillLoadsFolders()
{
    serveLibrary({recordingJson(QStringLiteral("a"), QStringLiteral("A"))}, 1);
    loadAndWait();
    QCOMPARE(m_model->total(), 1);

    QSignalSpy errors(m_model, &LibraryModel::errorRaised);
    m_fake->answer("GET", QStringLiteral("/recordings"),
        Reply::json(500, QJsonObject {{QStringLiteral("detail"), QStringLiteral("Database on fire")}}));
    m_fake->answer("GET", QStringLiteral("/folders"),
        Reply::json(200, QJsonArray {folderJson(QStringLiteral("f1"), QStringLiteral("Work"))}));
    loadAndWait();
    QCOMPARE(ids(m_model->recordings()), QStringList {QStringLiteral("a")});
    QCOMPARE(m_model->total(), 1);
    QCOMPARE(m_screen->folderList()->folders().size(), 1);
    QCOMPARE(errors.count(), 1);
    QVERIFY(!m_model->error().isEmpty());

    // The folder request failing too is silent and keeps the folders.
    m_fake->answer("GET", QStringLiteral("/folders"), Reply::drop());
    // Now the list succeeds and only the folders fail, by a dropped connection. The error of the
    // load before has to be gone, and the folder learnt then must still be there.
    m_fake->answer("GET", QStringLiteral("/recordings"), Reply::json(200, page({})));
    loadAndWait();
    QCOMPARE(m_screen->folderList()->folders().size(), 1);
    QVERIFY(m_model->error().isEmpty());
}

void TestLibraryModel::everyLoadAsksForTheFolders_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("reloaded (start, new client, Try again)") << "reload";
    QTest::newRow("search typed") << "search";
    QTest::newRow("use case chosen") << "useCase";
    QTest::newRow("folder chosen") << "folder";
    QTest::newRow("recording renamed") << "rename";
    QTest::newRow("recording moved") << "move";
    QTest::newRow("folder deleted") << "deleteFolder";
}

// Whatever a load is for, it asks for the folders after the recordings: a
// folder's count follows what changed in it meanwhile (here, elsewhere).
void TestLibraryModel::everyLoadAsksForTheFolders()
{
    QFETCH(QString, action);
    const QString created = QStringLiteral("2024-05-01T10:00:00Z");
    const auto folders = [](int inWork) {
        return QJsonArray {folderJson(QStringLiteral("f1"), QStringLiteral("Work"), inWork),
            folderJson(QStringLiteral("f2"), QStringLiteral("Home"))};
    };
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"), created, QStringLiteral("f1"))});
    m_fake->answer("GET", QStringLiteral("/folders"), Reply::json(200, folders(1)));
    loadAndWait();
    QCOMPARE(m_screen->folderList()->folders().size(), 2);
    // The size of "Work" changes from 1 to 2 between the loads. Seeing 2 at the end proves that
    // the new answer was read and is not what the first load left behind.
    m_fake->answer("GET", QStringLiteral("/folders"), Reply::json(200, folders(2)));
    m_fake->answer("PATCH", QStringLiteral("/recordings/r1"),
        Reply::json(
            200, recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"), created, QStringLiteral("f2"))));
    m_fake->answer("DELETE", QStringLiteral("/folders/f2"), Reply::empty(204));
    // Without a typing pause the search row loads as promptly as the other actions.
    m_model->setDebounceInterval(std::chrono::milliseconds(0));
    // Counted just before the action, so only what the action itself causes is compared.
    const qsizetype foldersBefore = requests("GET", "/folders").size();
    const qsizetype listsBefore = requests("GET", "/recordings").size();

    if (action == u"reload")
        m_model->reload();
    else if (action == u"search")
        m_model->setSearchText(QStringLiteral("Stand"));
    else if (action == u"useCase")
        m_model->setUseCaseFilter(QStringLiteral("interview"));
    else if (action == u"folder")
        m_screen->folderList()->selectFolder(QStringLiteral("f1"));
    else if (action == u"rename")
        m_screen->actions()->rename(QStringLiteral("r1"), QStringLiteral("Standup notes"));
    else if (action == u"move")
        m_screen->actions()->move(QStringLiteral("r1"), QStringLiteral("f2"));
    else if (action == u"deleteFolder")
        m_screen->folderList()->requestDeleteFolder(QStringLiteral("f2"));
    // Waits for the new list request first. Some actions send a change and reload only after its
    // answer, and until then isLoading() may still be false.
    QTRY_VERIFY(requests("GET", "/recordings").size() > listsBefore);
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(requests("GET", "/folders").size() - foldersBefore, 1);
    const QList<Request> all = m_fake->requests();
    QCOMPARE(all.constLast().apiPath(), QByteArray("/folders"));
    // Two folders are expected even after the deletion of "f2", because the fake goes on listing
    // both. What is checked is that the service's word is taken over, whatever the action did to
    // the bar before.
    QCOMPARE(m_screen->folderList()->folders().size(), 2);
    QCOMPARE(m_screen->folderList()->folders().constFirst().recordingCount, 2);
}

void TestLibraryModel::failedLoadIsShownAsAFailure_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hadRows");
    const QByteArray item = QJsonDocument(recordingJson(QStringLiteral("b"), QStringLiteral("B"))).toJson();
    QByteArray badUtf8 = R"({"items": [)" + item + R"(], "total": 1})";
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, while the JSON around them stays well
    // formed, so this answer can fail only on its text. The capital "B" is the title; the id is a
    // small "b" and is left as it was.
    badUtf8.replace("\"B\"", "\"B\xff\xfe\"");
    const QString unexpected = QStringLiteral("We received an unexpected response from the server.");
    // Six ways to fail. The first three cannot be read as a page: JSON cut off, values of the
    // wrong type, and a broken text; they share one general message. A server error shows the
    // reason the service gave, a 401 asks to sign in, and a body one byte over the client's limit
    // is told as too large.
    const struct
    {
        const char *name;
        Reply reply;
        QString message;
    } answers[] {
        {"bad JSON", Reply::raw(200, R"({"items": [{"id": "b",)", "application/json"), unexpected},
        {"wrong types",
            Reply::json(200,
                QJsonObject {
                    {QStringLiteral("items"), QStringLiteral("none")}, {QStringLiteral("total"), QStringLiteral("1")}}),
            unexpected},
        {"invalid UTF-8", Reply::raw(200, badUtf8, "application/json"), unexpected},
        {"server error", Reply::error(503, QStringLiteral("Down for maintenance")),
            QStringLiteral("Down for maintenance")},
        {"signed out", Reply::json(401, QJsonObject {}), QStringLiteral("Please sign in to continue.")},
        {"answer too large", Reply::raw(200, QByteArray(APIClient::maxAnswerBytes + 1, ' '), "application/json"),
            QStringLiteral("This is too large to show.")},
    };
    // Each answer is tried twice, over a list with a row and over an empty one, which makes twelve
    // rows.
    for (const auto &[name, reply, message] : answers) {
        QTest::addRow("%s, rows kept", name) << QVariant::fromValue(reply) << message << true;
        QTest::addRow("%s, from empty", name) << QVariant::fromValue(reply) << message << false;
    }
}

// An unreadable or refused answer must never pass for an empty library. The rows from before stay
// as they were, and the item "b" inside some of the broken answers must not appear.
void TestLibraryModel::failedLoadIsShownAsAFailure()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, message);
    QFETCH(bool, hadRows);
    if (hadRows) {
        serveLibrary({recordingJson(QStringLiteral("a"), QStringLiteral("A"))}, 1);
        loadAndWait();
    }
    m_fake->answer("GET", QStringLiteral("/recordings"), answer.value<Reply>());
    loadAndWait();
    // The failure is told as what it is, both as the list's state and as the screen's error.
    QCOMPARE(m_model->loadError(), message);
    QCOMPARE(m_model->error(), message);
    QCOMPARE(ids(m_model->recordings()), hadRows ? QStringList {QStringLiteral("a")} : QStringList {});

    // Trying again and succeeding clears the failure.
    serveLibrary({recordingJson(QStringLiteral("c"), QStringLiteral("C"))}, 1);
    // A plain reload is what "Try again" comes down to; it clears the stored failure and replaces
    // the old rows.
    loadAndWait();
    QVERIFY(m_model->loadError().isEmpty());
    QCOMPARE(ids(m_model->recordings()), QStringList {QStringLiteral("c")});
}

void TestLibraryModel::nextPagesReachEveryRecording()
{
    servePagedLibrary(250);
    // Every title contains "Rec", so the search takes nothing away. It is there so that the later
    // pages can be checked for carrying the same search text as the first.
    m_model->setSearchText(QStringLiteral("Rec"));
    loadAndWait();
    QCOMPARE(m_model->count(), 100);
    QCOMPARE(m_model->total(), 250);
    QVERIFY(m_model->canLoadMore());
    m_model->setSelectedRecordingId(QStringLiteral("r42"));
    // Made after the first load, whose filling of the list is not to be counted.
    QSignalSpy resets(m_model->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(m_model->rows(), &QAbstractItemModel::rowsInserted);

    m_model->loadMore();
    m_model->loadMore(); // a second call while a page is on its way asks nothing more
    QTRY_COMPARE(m_model->count(), 200);
    QTRY_VERIFY(!m_model->isLoading());
    m_model->loadMore();
    QTRY_COMPARE(m_model->count(), 250);
    QTRY_VERIFY(!m_model->isLoading());
    QVERIFY(!m_model->canLoadMore());
    // Everything is loaded, so this must send nothing. The short wait gives a stray request time
    // to arrive before the offsets are compared.
    m_model->loadMore();
    QTest::qWait(50);

    QStringList offsets;
    for (const Request &r : requests("GET", "/recordings")) {
        QCOMPARE(r.queryValue(QStringLiteral("q")), std::optional(QStringLiteral("Rec")));
        offsets << r.queryValue(QStringLiteral("offset")).value_or(QString());
    }
    QCOMPARE(offsets, (QStringList {QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("200")}));
    QStringList expected;
    for (int i = 0; i < 250; ++i)
        expected << QStringLiteral("r%1").arg(i);
    QCOMPARE(ids(m_model->recordings()), expected);
    // Appended pages add rows below the loaded ones, in their date groups.
    QCOMPARE(resets.size(), 0);
    // One insertion for each later page, of 100 rows and then of 50. A reset in their place would
    // make a view lose its scroll position and selection.
    QCOMPARE(inserts.size(), 2);
    QCOMPARE(m_model->rows()->rowCount(), 250);
    QCOMPARE(m_model->rows()->recordingAt(249).id, QStringLiteral("r249"));
    QCOMPARE(m_model->selectedRecordingId(), QStringLiteral("r42"));
}

void TestLibraryModel::viewAskingForMoreWhileShownGetsNoRepeats_data()
{
    QTest::addColumn<int>("recordings");
    QTest::addRow("one page") << 6;
    QTest::addRow("three pages") << 250;
}

void TestLibraryModel::viewAskingForMoreWhileShownGetsNoRepeats()
{
    // A list view makes its last rows while the model publishes a load and
    // asks for more from there: the page it gets must follow the one shown.
    QFETCH(int, recordings);
    servePagedLibrary(recordings);
    // Calls back into the model from inside its own signals, as a view does while it builds rows.
    // If the model counted its new page only after sending the signal, the offset asked for here
    // would be the old one and a page would come twice.
    connect(m_model->rows(), &QAbstractItemModel::modelReset, m_model, [this] { m_model->loadMore(); });
    connect(m_model->rows(), &QAbstractItemModel::rowsInserted, m_model, [this] { m_model->loadMore(); });
    loadAndWait();
    // No call from the test is needed for the later pages: each one inserted asks for the next,
    // until 250 are there. With 6 recordings, the first page is all there is and the calls must
    // send nothing.
    QTRY_COMPARE(m_model->count(), recordings);
    QTRY_VERIFY(!m_model->isLoading());
    QTest::qWait(50);
    QCOMPARE(m_model->count(), recordings);
    QStringList expected;
    for (int i = 0; i < recordings; ++i)
        expected << QStringLiteral("r%1").arg(i);
    QCOMPARE(ids(m_model->recordings()), expected);
    QCOMPARE(m_model->rows()->rowCount(), recordings);
    QStringList offsets;
    for (const Request &r : requests("GET", "/recordings"))
        offsets << r.queryValue(QStringLiteral("offset")).value_or(QString());
    QStringList pages;
    // The offsets expected are 0, 100 and 200 for 250 recordings, and 0 alone for 6. A repeated or
    // skipped page would show up here even if the rows looked right.
    for (int offset = 0; offset < recordings; offset += 100)
        pages << QString::number(offset);
    QCOMPARE(offsets, pages);
}

void TestLibraryModel::newSearchStartsAtFirstPage()
{
    // Later pages are held back for 300 ms, so that one is still on its way when the search
    // changes.
    servePagedLibrary(250, std::chrono::milliseconds(300));
    loadAndWait();
    m_model->loadMore();
    QTRY_COMPARE(m_model->count(), 200);
    QTRY_VERIFY(!m_model->isLoading());
    // The third page of the old query arrives after the new search answered.
    m_model->loadMore();
    m_model->setSearchText(QStringLiteral("Recording 1"));
    // Skips the typing pause, so the new search is answered before the old third page comes in.
    m_model->reload();
    QTRY_COMPARE(m_model->total(), 111); // "Recording 1", 10–19 and 100–199
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(m_model->count(), 100);
    // "r200" lies on the old third page and does not match the new search, so it would betray a
    // late page appended to the new list.
    QVERIFY(!ids(m_model->recordings()).contains(QStringLiteral("r200")));
    QStringList newQueryOffsets;
    for (const Request &r : requests("GET", "/recordings")) {
        // Only requests with a search text belong to the new query; the first three went out
        // without one.
        if (r.queryValue(QStringLiteral("q")))
            newQueryOffsets << r.queryValue(QStringLiteral("offset")).value_or(QString());
    }
    QCOMPARE(newQueryOffsets, QStringList {QStringLiteral("0")});
    m_model->loadMore();
    // The second page of the new search brings the 11 matches left after the first 100.
    QTRY_COMPARE(m_model->count(), 111);
    QVERIFY(!m_model->canLoadMore());
}

// A library of 20,000 recordings scrolled to its end a page at a time: each
// page inserts its own rows below those loaded, touches none of them, and the
// last pages cost what the first ones did.
void TestLibraryModel::pagesCostWhatTheyAdd()
{
    constexpr int recordings = 20000;
    serveLargeLibrary(recordings, QStringLiteral("ready"));
    loadAndWait();
    RecordingListModel *rows = m_model->rows();
    QCOMPARE(rows->rowCount(), 100);
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(rows, &QAbstractItemModel::rowsMoved);
    QList<qint64> costs;
    while (m_model->canLoadMore()) {
        const int before = rows->rowCount();
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        const qint64 start = threadCpuNs();
        m_model->loadMore();
        // Loading has to be raised before loadMore() returns. The spy made next then sees only the
        // change at the end, and waiting for one signal is waiting for the whole page.
        QVERIFY(m_model->isLoading());
        QSignalSpy loading(m_model, &LibraryModel::isLoadingChanged);
        QVERIFY(loading.wait(10000));
        QVERIFY(!m_model->isLoading());
        // CPU time of this thread between the call and the end of loading, so it takes in all the
        // work done here for one page and leaves out time spent waiting.
        costs << threadCpuNs() - start;
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.constFirst().at(1).toInt(), before);
        // The new rows lie right below the old ones: with 100 loaded, the first further page
        // inserts rows 100 to 199.
        QCOMPARE(inserted.constFirst().at(2).toInt(), before + 99);
    }
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(moved.size(), 0);
    QCOMPARE(m_model->count(), recordings);
    QCOMPARE(rows->rowCount(), recordings);
    QCOMPARE(rows->recordingAt(recordings - 1).id, QStringLiteral("r19999"));
    // The last recording is 19999 hours older than 11:00 on 1 May 2024. That is 833 days and 7
    // hours, which leads to 19 January 2022, so its heading is the month and the year.
    QCOMPARE(rows->data(rows->index(recordings - 1), RecordingListModel::SectionRole).toString(),
        QStringLiteral("January 2022"));
    // 200 pages of 100, less the one loaded before the loop.
    QCOMPARE(costs.size(), recordings / 100 - 1);
    // A page costs what it adds: the last twenty pages (with 19,000 rows
    // loaded) against the first twenty (with a few hundred).
    const qint64 first = median(costs.mid(0, 20));
    // Medians of twenty pages at each end are compared, with a factor of 2 as the margin. If a
    // page went through all the loaded rows again, the last ones would have about twenty or more
    // times as many to handle as the first ones and would fail clearly.
    const qint64 last = median(costs.mid(costs.size() - 20));
    QVERIFY2(last < 2 * first,
        qPrintable(QStringLiteral("first pages %1 us, last pages %2 us").arg(first / 1000).arg(last / 1000)));
}

void TestLibraryModel::folderPagesOnUntilItsRecordingsCome_data()
{
    QTest::addColumn<QList<int>>("inFolder");
    QTest::addColumn<QStringList>("offsetsShown"); // pages asked for until the folder shows rows
    QTest::addColumn<int>("rowsShown");
    QTest::addColumn<QStringList>("offsetsMore"); // pages asked for by one loadMore() after that
    QTest::addColumn<int>("rowsMore");

    // Numbers 150 to 249. The first page, 0 to 99, has none of them, so a second is asked for
    // without anyone scrolling; it holds 150 to 199, which makes 50 rows. One loadMore() then
    // brings the third page and the other 50.
    QList<int> from150;
    for (int i = 150; i < 250; ++i)
        from150 << i;
    QTest::newRow("from the 150th on") << from150 << QStringList {"0", "100"} << 50 << QStringList {"200"} << 100;
    // A page of nothing for the folder between two pages with some of it.
    QTest::newRow("one on the first and the third page")
        << QList<int> {5, 230} << QStringList {"0"} << 1 << QStringList {"100", "200"} << 2;
    // The folder's size says when all of it is listed: no page after that.
    QTest::newRow("all on the first page") << QList<int> {5, 7} << QStringList {"0"} << 2 << QStringList {} << 2;
    // A folder of size 0 is complete after the first page, so an empty folder does not send the
    // model through the whole library.
    QTest::newRow("an empty folder") << QList<int> {} << QStringList {"0"} << 0 << QStringList {} << 0;
}

void TestLibraryModel::folderPagesOnUntilItsRecordingsCome()
{
    QFETCH(QList<int>, inFolder);
    QFETCH(QStringList, offsetsShown);
    QFETCH(int, rowsShown);
    QFETCH(QStringList, offsetsMore);
    QFETCH(int, rowsMore);
    servePagedLibrary(250, {}, inFolder);
    const auto offsets = [this] {
        QStringList list;
        for (const Request &r : requests("GET", "/recordings"))
            list << r.queryValue(QStringLiteral("offset")).value_or(QString());
        return list;
    };
    // The library is newest first and the numbers in the data rise, so the first `rows` of them
    // are what the list should show, in that order.
    const auto expected = [&](int rows) {
        QStringList ids;
        for (int i = 0; i < rows; ++i)
            ids << QStringLiteral("r%1").arg(inFolder.at(i));
        return ids;
    };

    // The library as it opens, with its folders.
    loadAndWait();
    // Forgets the requests of the opening load, so that the offsets compared below are those of
    // the folder alone.
    m_fake->clearRequests();

    // The list never shows the folder empty while pages that may hold it remain.
    QSignalSpy loading(m_model, &LibraryModel::isLoadingChanged);
    m_screen->folderList()->selectFolder(QStringLiteral("f1"));
    QTRY_VERIFY(!m_model->isLoading());
    // Loading went up once and down once, even in the row that needed two pages. Were it to drop
    // in between, the screen would for a moment tell the reader that the folder is empty.
    QCOMPARE(loading.size(), 2);
    QCOMPARE(offsets(), offsetsShown);
    QCOMPARE(ids(m_model->recordings()), expected(rowsShown));
    QCOMPARE(m_model->rows()->rowCount(), rowsShown);

    // One call goes on until it has found something for the folder. With recordings 5 and 230 it
    // passes over the page at 100, which has neither, and stops after the one at 200. When the
    // folder is already complete it asks for nothing.
    m_model->loadMore();
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(offsets(), offsetsShown + offsetsMore);
    QCOMPARE(ids(m_model->recordings()), expected(rowsMore));
    QCOMPARE(m_model->canLoadMore(), false);
}

void TestLibraryModel::failedLaterPageIsAFailedLoad_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QList<int>>("inFolder");
    QTest::addColumn<int>("rowsBefore"); // when the page fails
    QTest::addColumn<int>("rowsAfter"); // once the service answers again
    QList<int> from230;
    for (int i = 230; i < 250; ++i)
        from230 << i;
    // All 20 recordings lie on the third page. The first page succeeds and shows nothing, the
    // second fails, so the list has 0 rows at that point and 20 once the model could go on.
    QTest::newRow("a folder whose recordings start on the third page") << "f1" << from230 << 0 << 20;
    // The first page is kept when the second fails. The later try brings that one page only, hence
    // 200 and not all 250.
    QTest::newRow("the whole library, at the end of its first page") << "" << QList<int> {} << 100 << 200;
}

// A later page that fails leaves the list short of what follows: that is told
// as a failed load (the screen's "Try again"), not as an empty folder, and the
// page is asked for again later, after the pages shown, until it comes.
void TestLibraryModel::failedLaterPageIsAFailedLoad()
{
    QFETCH(QString, folder);
    QFETCH(QList<int>, inFolder);
    QFETCH(int, rowsBefore);
    QFETCH(int, rowsAfter);
    servePagedLibrary(250, {}, inFolder);
    // Keeps the model's own next try out of the way while the failure is looked at.
    pollRarely();
    loadAndWait();
    QSignalSpy errors(m_model, &LibraryModel::errorRaised);
    // Set after the opening load. From here on, any request with an offset above 0 is refused.
    m_laterPagesFail = true;
    if (folder.isEmpty())
        m_model->loadMore();
    else
        m_screen->folderList()->selectFolder(folder);
    QTRY_COMPARE(m_model->loadError(), QStringLiteral("Busy"));
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(m_model->count(), rowsBefore);
    // Nothing is in progress in this library, so the poller runs only because the failed page is
    // still owed.
    QVERIFY(m_model->statusPoller().isPolling());

    // The service answers again; the next try comes soon.
    m_laterPagesFail = false;
    pollQuickly();
    m_model->setShown(false);
    // Hiding and showing the list starts the waiting over, now with the quick intervals instead of
    // the minute set before.
    m_model->setShown(true);
    QTRY_COMPARE(m_model->count(), rowsAfter);
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(m_model->loadError(), QString());
    // The try that succeeded raised no further error, and the one told before is no longer the
    // list's state.
    QCOMPARE(errors.size(), 1);
    QStringList expected;
    for (int i = 0; i < rowsAfter; ++i)
        expected << QStringLiteral("r%1").arg(folder.isEmpty() ? i : inFolder.at(i));
    QCOMPARE(ids(m_model->recordings()), expected);
}

void TestLibraryModel::reloadsChangeRowsInPlace_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("recordings");
    for (const char *action : {"rename", "move", "settle", "delete"}) {
        QTest::addRow("%s, one page", action) << QString::fromLatin1(action) << 6;
        QTest::addRow("%s, 250 after two more pages", action) << QString::fromLatin1(action) << 250;
    }
}

// What an action on a row reloads (or a status that settles) changes the rows
// in place: every page loaded stays, asked for again as far as it was paged,
// and no row but the one acted on changes, so the view keeps its place. The
// row lies on the last page loaded, whose statuses are followed once the
// reader has it on screen.
void TestLibraryModel::reloadsChangeRowsInPlace()
{
    QFETCH(QString, action);
    QFETCH(int, recordings);
    DemoService demo(*m_fake, {});
    QList<QJsonObject> &served = demo.recordings();
    served.clear();
    demo.addBulkRecordings(recordings);
    // The third from the end: recording 3 of 6, or 247 of 250, which is on the last of three
    // pages. That is the case in which a reload of the first page alone says nothing about the
    // row.
    const qsizetype target = recordings - 3;
    const QString id = served.at(target).value(QStringLiteral("id")).toString();
    // Set before the first load. The poller follows only rows in progress, so the change to
    // "ready" has to start from such a status.
    if (action == u"settle")
        served[target].insert(QStringLiteral("status"), QStringLiteral("transcribing"));
    // The demo service hands out its own tokens, so the client from init() is replaced by one that
    // carries a token of its making.
    APIClient client(m_fake->baseUrl(), demo.issueToken(), m_nam.get());
    m_model->setApi(&client);
    pollQuickly();
    loadAndWait();
    while (m_model->canLoadMore()) {
        m_model->loadMore();
        QTRY_VERIFY(!m_model->isLoading());
    }
    QCOMPARE(m_model->count(), recordings);
    // The place is looked up in the row model rather than taken from the served list, because the
    // rows are what the signals below number.
    const auto rowOf = [this](const QString &recording) {
        for (int row = 0; row < m_model->rows()->rowCount(); ++row) {
            if (m_model->rows()->recordingAt(row).id == recording)
                return row;
        }
        return -1;
    };
    const int row = rowOf(id);
    QVERIFY(row >= 0);
    // The reader has reached the row.
    m_model->setRowsOnScreen(std::max(0, row - 10), row + 2);
    QStringList before;
    for (int i = 0; i < m_model->rows()->rowCount(); ++i)
        before << m_model->rows()->recordingAt(i).id;
    // Taken after all pages are in. The requests after this many are the ones the action caused.
    const qsizetype listsBefore = requests("GET", "/recordings").size();
    QSignalSpy resets(m_model->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(m_model->rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(m_model->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy rowsMoved(m_model->rows(), &QAbstractItemModel::rowsMoved);

    if (action == u"rename") {
        m_screen->actions()->rename(id, QStringLiteral("Renamed"));
        QTRY_COMPARE(m_model->titleOf(id), QStringLiteral("Renamed"));
    } else if (action == u"move") {
        m_screen->actions()->move(id, QStringLiteral("folder-work"));
        QTRY_COMPARE(m_screen->notice()->toast(), QStringLiteral("Moved to Work"));
        const Recording *moved = m_model->listed(id);
        QVERIFY(moved);
        QCOMPARE(moved->folderId, std::optional(QStringLiteral("folder-work")));
    } else if (action == u"settle") {
        // Waits until the poller has asked at least once. Only then is the status changed, so the
        // model has to learn of it from a later poll.
        QTRY_VERIFY(!requests("GET", "/recordings/" + id.toLatin1() + "/status").isEmpty());
        // Shown when the status is learnt, then with the list (and a deeper
        // row alone) asked for again: the answers may come together.
        QSignalSpy shown(m_model, &LibraryModel::recordingsChanged);
        served[target].insert(QStringLiteral("status"), QStringLiteral("ready"));
        QTRY_VERIFY(shown.size() >= 2);
        QTRY_COMPARE(m_model->statusOf(id), QStringLiteral("ready"));
    } else if (action == u"delete") {
        m_screen->actions()->remove(id);
        QTRY_COMPARE(m_model->count(), recordings - 1);
    }
    QTRY_VERIFY(!m_model->isLoading());

    QCOMPARE(resets.size(), 0);
    QCOMPARE(rowsMoved.size(), 0);
    QCOMPARE(inserted.size(), 0);
    QStringList after;
    for (int i = 0; i < m_model->rows()->rowCount(); ++i)
        after << m_model->rows()->recordingAt(i).id;
    // A deletion ends here because it is unlike the others: exactly one row goes, the rest close
    // up in order, and the list is not asked for again.
    if (action == u"delete") {
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.constFirst().at(1).toInt(), row);
        QCOMPARE(removed.constFirst().at(2).toInt(), row);
        before.removeAt(row);
        QCOMPARE(after, before);
        QCOMPARE(requests("GET", "/recordings").size(), listsBefore);
        return;
    }
    QCOMPARE(removed.size(), 0);
    QCOMPARE(after, before);
    const QModelIndex at = m_model->rows()->index(row);
    QCOMPARE(m_model->rows()->data(at, RecordingListModel::TitleRole).toString(),
        action == u"rename" ? QStringLiteral("Renamed") : served.at(target).value(QStringLiteral("title")).toString());
    QCOMPARE(m_model->rows()->data(at, RecordingListModel::StatusRole).toString(), QStringLiteral("ready"));
    // The reload asked for the first page alone, however deep the row lay.
    QStringList offsets;
    // Skips the requests from before the action and keeps its reload.
    for (const Request &r : requests("GET", "/recordings").mid(listsBefore))
        offsets << r.queryValue(QStringLiteral("offset")).value_or(QString());
    QCOMPARE(offsets, QStringList {"0"});
}

// The quick recorder renews the library's token every few seconds while its
// recording is processed: with ten pages loaded each reload asks for the
// first page alone, shows what came and went there in place, keeps the
// deeper pages, and the pages after them follow with nothing skipped or shown twice.
void TestLibraryModel::reloadOfADeepListAsksForItsFirstPage()
{
    DemoService demo(*m_fake, {});
    QList<QJsonObject> &served = demo.recordings();
    // The demo's own recordings go, so that the numbers below are exact. `served` refers to the
    // demo's list itself: changing it changes what the service answers next.
    served.clear();
    demo.addBulkRecordings(1500);
    APIClient client(m_fake->baseUrl(), demo.issueToken(), m_nam.get());
    m_model->setApi(&client);
    pollRarely();
    loadAndWait();
    // Nine more pages after the first make 1000 of the 1500 recordings.
    for (int page = 1; page < 10; ++page) {
        m_model->loadMore();
        QTRY_VERIFY(!m_model->isLoading());
    }
    QCOMPARE(m_model->count(), 1000);
    const auto servedIds = [&](qsizetype count) {
        QStringList list;
        for (qsizetype i = 0; i < std::min(count, served.size()); ++i)
            list << served.at(i).value(QStringLiteral("id")).toString();
        return list;
    };
    RecordingListModel *rows = m_model->rows();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);

    // Two new recordings at the top and one deleted on the first page.
    QJsonObject fresh = served.first();
    for (const char *id : {"new-1", "new-2"}) {
        fresh.insert(QStringLiteral("id"), QLatin1String(id));
        fresh.insert(QStringLiteral("created_at"), QStringLiteral("2024-05-01T11:30:00Z"));
        // Each one is put in front, so "new-2" ends up above "new-1". The test compares with the
        // served list, whose order the model has to follow.
        served.prepend(fresh);
    }
    // Index 40 counts the two new ones already, so it lies well inside the first page of 100,
    // where a reload can notice that it is gone.
    const QString deleted = served.at(40).value(QStringLiteral("id")).toString();
    served.removeAt(40);
    m_fake->clearRequests();
    // Three reloads with nothing changed between them: the first brings the changes, the other two
    // must find the list already right.
    for (int reload = 0; reload < 3; ++reload)
        loadAndWait();
    QStringList offsets;
    for (const Request &r : requests("GET", "/recordings"))
        offsets << r.queryValue(QStringLiteral("offset")).value_or(QString());
    QCOMPARE(offsets, (QStringList {"0", "0", "0"}));
    QCOMPARE(resets.size(), 0);
    // One insertion of rows 0 to 1 and one removal in three reloads. Repeated signals would mean
    // that the same change was applied again.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.constFirst().at(1).toInt(), 0);
    QCOMPARE(inserted.constFirst().at(2).toInt(), 1);
    QCOMPARE(removed.size(), 1);
    // 1000 rows, plus two new, less one deleted. The pages below the first were not asked for
    // again and still have to line up with the service's order.
    QCOMPARE(ids(m_model->recordings()), servedIds(1001));
    QVERIFY(!m_model->listed(deleted));
    QCOMPARE(m_model->total(), 1501);

    // Scrolled on to the end: every recording once, in the service's order.
    m_fake->clearRequests();
    while (m_model->canLoadMore()) {
        m_model->loadMore();
        QTRY_VERIFY(!m_model->isLoading());
    }
    // The next page starts after the 1001 recordings listed, not at a multiple of 100. An offset
    // of 1000 would bring the last row a second time.
    QCOMPARE(requests("GET", "/recordings").constFirst().queryValue(QStringLiteral("offset")),
        std::optional(QStringLiteral("1001")));
    QCOMPARE(ids(m_model->recordings()), servedIds(served.size()));
}

void TestLibraryModel::createFolderPressedTwiceSendsOne()
{
    // Held back for 100 ms, so the second press falls while the first request is still out.
    m_fake->answer("POST", QStringLiteral("/folders"),
        Reply::json(201, folderJson(QStringLiteral("f9"), QStringLiteral("Work")))
            .after(std::chrono::milliseconds(100)));
    m_screen->folderList()->setShowNewFolderDialog(true);
    m_screen->folderList()->setNewFolderName(QStringLiteral(" \tWork  "));
    QVERIFY(m_screen->folderList()->canCreateFolder());
    m_screen->folderList()->createFolderFromDialog();
    // Switched off as soon as the request is sent, not when it is answered; this is what stops the
    // second press.
    QVERIFY(!m_screen->folderList()->canCreateFolder());
    m_screen->folderList()->createFolderFromDialog();
    QTRY_COMPARE(m_screen->folderList()->folders().size(), 1);
    const QList<Request> posts = requests("POST", "/folders");
    QCOMPARE(posts.size(), 1);
    // The name goes out without the blanks and the tab around it, and the body has no other key.
    QCOMPARE(posts.first().json().toObject(), (QJsonObject {{QStringLiteral("name"), QStringLiteral("Work")}}));
    // Success closes the dialog and empties its field, so the next new folder does not start with
    // the old name.
    QVERIFY(!m_screen->folderList()->showNewFolderDialog());
    QVERIFY(m_screen->folderList()->newFolderName().isEmpty());

    m_screen->folderList()->setNewFolderName(QStringLiteral("   "));
    QVERIFY(!m_screen->folderList()->canCreateFolder());
    // Every space separator counts as blank, as in every other name and text field.
    m_screen->folderList()->setNewFolderName(QStringLiteral("\u00A0\u3000\t"));
    QVERIFY(!m_screen->folderList()->canCreateFolder());
}

void TestLibraryModel::deleteFolder_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<int>("status");
    QTest::newRow("another folder shown") << QStringLiteral("f2") << 204;
    QTest::newRow("the shown folder") << QStringLiteral("f1") << 204;
    QTest::newRow("all shown") << QString() << 204;
    QTest::newRow("refused") << QStringLiteral("f1") << 500;
}

// A deleted folder leaves the bar and, when it was shown, the list shows all
// recordings again; a refusal keeps both and shows the service's reason.
void TestLibraryModel::deleteFolder()
{
    QFETCH(QString, active);
    QFETCH(int, status);
    m_fake->answer("GET", QStringLiteral("/folders"),
        Reply::json(200,
            QJsonArray {folderJson(QStringLiteral("f1"), QStringLiteral("Work")),
                folderJson(QStringLiteral("f2"), QStringLiteral("Health"))}));
    loadAndWait();
    if (!active.isEmpty()) {
        m_screen->folderList()->selectFolder(active);
        QTRY_VERIFY(!m_model->isLoading());
    }
    QCOMPARE(m_screen->folderList()->activeFolder(), active);
    // The folder list without "f1" is put in place before the deletion, in the refused row too.
    // There it serves as a trap: a reload after the refusal would make the folder vanish and fail
    // the comparison.
    m_fake->answer("GET", QStringLiteral("/folders"),
        Reply::json(200, QJsonArray {folderJson(QStringLiteral("f2"), QStringLiteral("Health"))}));
    m_fake->answer("DELETE", QStringLiteral("/folders/f1"),
        status == 204 ? Reply::empty(204) : Reply::json(status, QJsonObject {{"detail", "Nope"}}));
    const qsizetype loadsBefore = requests("GET", "/recordings").size();

    // Runs the event loop until the deletion is through, including the reload that follows a
    // success, so the counts below need no further waiting.
    const bool deleted = QCoro::waitFor(m_screen->folderList()->deleteFolder(QStringLiteral("f1")));

    QCOMPARE(deleted, status == 204);
    QCOMPARE(requests("DELETE", "/folders/f1").size(), 1);
    QStringList folders;
    for (const FolderOut &f : m_screen->folderList()->folders())
        folders << f.id;
    if (deleted) {
        QCOMPARE(folders, QStringList {QStringLiteral("f2")});
        // Only the deleted folder is taken out of the choice. With "f2" shown, it stays shown, and
        // with no folder chosen nothing changes.
        QCOMPARE(m_screen->folderList()->activeFolder(), active == QLatin1String("f1") ? QString() : active);
        QCOMPARE(requests("GET", "/recordings").size(), loadsBefore + 1);
        QVERIFY(m_model->error().isEmpty());
    } else {
        QCOMPARE(folders, (QStringList {QStringLiteral("f1"), QStringLiteral("f2")}));
        QCOMPARE(m_screen->folderList()->activeFolder(), active);
        QCOMPARE(requests("GET", "/recordings").size(), loadsBefore);
        QCOMPARE(m_model->error(), QStringLiteral("Nope"));
    }
}

void TestLibraryModel::importCreatesUploadsAndProcesses()
{
    const QString path = makeAudio(QStringLiteral("Interview 3.m4a"), 2.5);
    QVERIFY(!path.isEmpty());
    m_fake->answer("POST", QStringLiteral("/recordings"),
        Reply::json(201, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    // The import asks three things in turn: create a recording, upload the file to the id it was
    // given, ask for processing. Each needs an answer here for the next to be sent.
    m_fake->answer("POST", QStringLiteral("/recordings/r9/upload"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    m_fake->answer("POST", QStringLiteral("/recordings/r9/process"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    QSignalSpy changed(m_screen->importer(), &LibraryImport::libraryChanged);

    m_screen->importer()->importUrl(QUrl::fromLocalFile(path));
    QVERIFY(m_screen->importer()->isImporting());
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->importer()->isImporting(), 10000);

    const QList<Request> creates = requests("POST", "/recordings");
    QCOMPARE(creates.size(), 1);
    // The title is the file's name without its extension, and the use case is the general one, as
    // an import does not ask the user for either.
    QCOMPARE(QJsonDocument::fromJson(creates.first().body).object(),
        (QJsonObject {{QStringLiteral("title"), QStringLiteral("Interview 3")},
            {QStringLiteral("use_case_type"), QStringLiteral("general")},
            {QStringLiteral("source_type"), QStringLiteral("upload")}}));
    const QList<Request> uploads = requests("POST", "/recordings/r9/upload");
    QCOMPARE(uploads.size(), 1);
    bool sawDuration = false;
    bool sawFile = false;
    // The parts are looked up by name, so their order in the upload does not matter. Both have to
    // be there.
    for (const auto &part : uploads.first().parts) {
        if (part.name == "duration_seconds") {
            sawDuration = true;
            // The length read from the file may be off by up to 0.1 s, because encoded audio comes
            // in blocks and does not end exactly at 2.5 s.
            QVERIFY2(std::abs(part.body.toDouble() - 2.5) < 0.1, part.body.constData());
        } else if (part.name == "file") {
            sawFile = true;
            QCOMPARE(part.fileName.value_or(QByteArray()), QByteArray("Interview 3.m4a"));
        }
    }
    QVERIFY(sawDuration && sawFile);
    QCOMPARE(requests("POST", "/recordings/r9/process").size(), 1);
    QCOMPARE(requests("GET", "/recordings").size(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(m_screen->importer()->importError().isEmpty());
    // The reload comes after processing was asked for.
    const QList<Request> all = m_fake->requests();
    // The last request of the reload is the one for the folders, so the list is the one before it.
    // Asked for earlier, the list could show the recording as it was before processing began.
    QCOMPARE(all.at(all.size() - 2).apiPath(), QByteArray("/recordings"));
    QCOMPARE(all.at(all.size() - 2).method, QByteArray("GET"));
}

void TestLibraryModel::importFailures_data()
{
    QTest::addColumn<QString>("failing"); // path that answers 500
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<bool>("waits"); // the import stays for the journal to ask for processing again

    const QString importMessage = QStringLiteral("We couldn't import \"Interview 3.m4a\". Please try again.");
    // Only a failure to start processing reloads the list, as the recording then has its audio on
    // the service and is worth showing. When creating or uploading fails, the user is told to try
    // again and nothing is left waiting.
    QTest::newRow("create") << QStringLiteral("/recordings") << importMessage << 0 << false;
    QTest::newRow("upload") << QStringLiteral("/recordings/r9/upload") << importMessage << 0 << false;
    QTest::newRow("process") << QStringLiteral("/recordings/r9/process")
                             << QStringLiteral("We uploaded \"Interview 3.m4a\" but couldn't start processing it. "
                                               "Quillet will ask again when it next starts or the network is back.")
                             << 1 << true;
}

void TestLibraryModel::importFailures()
{
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QFETCH(int, reloads);
    QFETCH(bool, waits);

    const QString path = makeAudio(QStringLiteral("Interview 3.m4a"), 1);
    QVERIFY(!path.isEmpty());
    AppState state(m_fake->baseUrl(), nullptr, m_nam.get());
    // Signed in so that the journal's record carries the account "u1"; resumeAll() below settles
    // the records of the account it is given.
    signInTheModel(state);
    for (const QString &route : {QStringLiteral("/recordings"), QStringLiteral("/recordings/r9/upload"),
             QStringLiteral("/recordings/r9/process")})
        m_fake->answer(
            "POST", route, Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    // First all three steps are answered well, then the one under test is replaced, so each row
    // fails at exactly one place.
    m_fake->answer(
        "POST", failing, Reply::json(500, QJsonObject {{QStringLiteral("detail"), QStringLiteral("Service says no")}}));

    m_screen->importer()->importUrl(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->importer()->isImporting(), 10000);
    QCOMPARE(m_screen->importer()->importError(), message);
    QCOMPARE(requests("GET", "/recordings").size(), reloads);
    const QList<ImportJournal::Entry> left = ImportJournal().loadAll();
    QCOMPARE(left.size(), waits ? 1 : 0);
    if (!waits)
        return;
    QCOMPARE(left.first().recordingId, QStringLiteral("r9"));
    QVERIFY(left.first().uploaded);

    // Asked again once the service takes it: the same recording, no second upload.
    m_fake->answer(
        "POST", failing, Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    // The service says that it holds 1 second of audio and that processing has not begun. That is
    // what makes the import ask for processing and not upload again.
    m_fake->answer("GET", QStringLiteral("/recordings/r9/status"),
        Reply::json(200,
            QJsonObject {{"status", "uploaded"}, {"transcript_status", "pending"}, {"summary_status", "pending"},
                {"duration_seconds", 1.0}}));
    // The count returned is of imports taken further, here the one whose processing is now
    // accepted.
    QCOMPARE(QCoro::waitFor(ImportJournal::resumeAll(ImportJournal(), *m_client, QStringLiteral("u1"))), 1);
    QCOMPARE(requests("POST", "/recordings/r9/process").size(), 2);
    QCOMPARE(requests("POST", "/recordings/r9/upload").size(), 1);
    QCOMPARE(requests("POST", "/recordings").size(), 1);
    QVERIFY(ImportJournal().loadAll().isEmpty());
}

// The desktop's chooser is asked with the one wording and the types an import
// takes; its answer imports, cancels, or brings up the app's own dialog.
// The app's own dialog, with the import's filter, lists every file whose
// type is audio, whatever its extension's case, and no video or other file.
void TestLibraryModel::importDialogOffersEveryAudioFile()
{
    const QStringList audio {QStringLiteral("REC001.MP3"), QStringLiteral("call.opus"), QStringLiteral("memo.amr"),
        QStringLiteral("old.wma"), QStringLiteral("take.aifc"), QStringLiteral("talk.m4a"), QStringLiteral("tape.wav")};
    // The files are empty, so their type can be told only from their names. The audio names mix
    // upper and lower case and less common extensions, and the video and the text file are there
    // to be left out.
    for (const QString &name : audio + QStringList {QStringLiteral("clip.mp4"), QStringLiteral("notes.txt")}) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FileChooserModel entries;
    entries.setFilter(LibraryImport::importFilterName(), {}, LibraryImport::importMediaTypes());
    entries.openFolder(m_dir->path());
    // The folder is read in the background; until it is there, the rows would be those of no
    // folder.
    QTRY_COMPARE(entries.folder(), QDir(m_dir->path()).absolutePath());
    QStringList offered;
    for (int row = 0; row < entries.rowCount(); ++row)
        offered << entries.data(entries.index(row), FileChooserModel::NameRole).toString();
    // Both lists are sorted the same way, because this test is about which files are offered and
    // not about the dialog's order.
    offered.sort(Qt::CaseInsensitive);
    QStringList expected = audio;
    expected.sort(Qt::CaseInsensitive);
    QCOMPARE(offered, expected);
}

void TestLibraryModel::choosingAFileToImport()
{
    const QString path = makeAudio(QStringLiteral("Interview 3.m4a"), 1.0);
    QVERIFY(!path.isEmpty());
    m_fake->answer("POST", QStringLiteral("/recordings"),
        Reply::json(201, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    m_fake->answer("POST", QStringLiteral("/recordings/r9/upload"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    m_fake->answer("POST", QStringLiteral("/recordings/r9/process"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    FakeFileChooser chooser;
    m_screen->importer()->setFileChooser(&chooser);

    m_screen->importer()->chooseFileToImport();
    m_screen->importer()->chooseFileToImport(); // a second press while the chooser is up
    QCOMPARE(chooser.requests.size(), 1);
    // A reference into the chooser's own list. It is used only before the next request, which adds
    // to that list and may move its elements.
    const OpenFileRequest &asked = chooser.requests.constFirst();
    QCOMPARE(asked.title, QStringLiteral("Import audio file"));
    QCOMPARE(asked.folder, m_screen->importer()->importFolder().toLocalFile());
    QCOMPARE(asked.filters.size(), 1);
    QCOMPARE(asked.filters.constFirst().name, QStringLiteral("Audio files"));
    // Every file whose type is audio, by its media type, not by a list of names.
    QCOMPARE(asked.filters.constFirst().patterns, QStringList());
    QCOMPARE(asked.filters.constFirst().mimeTypes, QStringList {QStringLiteral("audio/*")});

    chooser.cancel();
    // Cancelling is an answer, so the app's own dialog must not come up after it and nothing is
    // imported.
    QVERIFY(!m_screen->importer()->showFileImporter());
    QVERIFY(!m_screen->importer()->isImporting());

    m_screen->importer()->chooseFileToImport();
    // Stands for a desktop that cannot show a chooser. Only then does the app open its own dialog.
    chooser.refuse();
    QVERIFY(m_screen->importer()->showFileImporter());
    // While the app's own dialog is up, the desktop is not asked again.
    m_screen->importer()->chooseFileToImport();
    // Two in all: the one cancelled and the one refused. The presses made while a chooser or the
    // app's dialog was up added none.
    QCOMPARE(chooser.requests.size(), 2);
    m_screen->importer()->setShowFileImporter(false);

    m_screen->importer()->chooseFileToImport();
    chooser.answer(QUrl::fromLocalFile(path));
    QVERIFY(m_screen->importer()->isImporting());
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->importer()->isImporting(), 10000);
    QCOMPARE(requests("POST", "/recordings").size(), 1);
    QCOMPARE(requests("POST", "/recordings/r9/upload").size(), 1);
    QVERIFY(m_screen->importer()->importError().isEmpty());
}

// Where the import dialog opens is looked up on a worker as the screen is
// made, not on the interface thread at each visit: home until it is known.
void TestLibraryModel::importFolderIsLookedUpApart()
{
    QThread *lookedUpOn = nullptr;
    const QString folder = m_dir->path();
    LibraryImport importer(*m_model, nullptr, [&lookedUpOn, folder] {
        lookedUpOn = QThread::currentThread();
        return folder;
    });
    // The lookup has started, but its answer can reach this thread only through the event loop,
    // which has not run since. The home folder is what a very quick user would get.
    QCOMPARE(importer.importFolder(), QUrl::fromLocalFile(QDir::homePath()));
    QTRY_COMPARE(importer.importFolder(), QUrl::fromLocalFile(folder));
    // The pointer is only compared, never followed, as the worker thread may be gone by now.
    // Waiting for the folder above also makes sure that the lookup has written it.
    QVERIFY(lookedUpOn && lookedUpOn != QThread::currentThread());
}

void TestLibraryModel::unreadableFileImportsWithZeroDuration()
{
    // Two dots in the name: only the last extension is cut, so the title is "notes.final" and not
    // "notes".
    const QString path = m_dir->filePath(QStringLiteral("notes.final.mp3"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("definitely not audio");
    file.close();
    m_fake->answer("POST", QStringLiteral("/recordings"),
        Reply::json(201, recordingJson(QStringLiteral("r9"), QStringLiteral("notes.final"))));
    m_fake->answer("POST", QStringLiteral("/recordings/r9/upload"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("notes.final"))));
    m_fake->answer("POST", QStringLiteral("/recordings/r9/process"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("notes.final"))));

    m_screen->importer()->importUrl(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->importer()->isImporting(), 10000);
    QCOMPARE(requests("POST", "/recordings").first().json().toObject().value(QStringLiteral("title")).toString(),
        QStringLiteral("notes.final"));
    const QList<Request> uploads = requests("POST", "/recordings/r9/upload");
    QCOMPARE(uploads.size(), 1);
    bool sawDuration = false;
    for (const auto &part : uploads.first().parts) {
        if (part.name == "duration_seconds") {
            sawDuration = true;
            // A length that cannot be read is sent as 0 instead of being left out, and it does not
            // stop the import: the service gets the file all the same.
            QCOMPARE(part.body.toDouble(), 0.0);
        }
    }
    QVERIFY(sawDuration);
    QVERIFY(m_screen->importer()->importError().isEmpty());
}

// A drag is answered from its addresses alone (the answer comes on every
// drag-enter, on the interface thread); what was dropped is looked at then:
// only a readable regular file is imported, anything else is told.
void TestLibraryModel::dropAcceptsOnlyLocalRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error"); // empty: imported, or nothing to tell
    QTest::newRow("web address") << "web" << false << QString();
    QTest::newRow("nothing") << "none" << false << QString();
    const QString unreadable = QStringLiteral("We couldn't import \"%1\". Please try again."); // %1: the name dropped
    QTest::newRow("folder") << "folder" << true << unreadable;
    QTest::newRow("missing file") << "missing" << true << unreadable;
    QTest::newRow("regular file first") << "file" << true << QString();
}

void TestLibraryModel::dropAcceptsOnlyLocalRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    const QString filePath = m_dir->filePath(QStringLiteral("clip.wav"));
    QFile file(filePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Enough to be a readable file with some content. Neither the drop nor the request for a
    // recording depends on it being real audio.
    file.write("RIFF");
    file.close();
    // In the last kind the file is followed by a web address, to show that the first address
    // decides and the others do not spoil the drop.
    QList<QUrl> urls;
    if (kind == u"web")
        urls << QUrl(QStringLiteral("https://example.com/clip.wav"));
    else if (kind == u"folder")
        urls << QUrl::fromLocalFile(m_dir->path());
    else if (kind == u"missing")
        urls << QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("gone.wav")));
    else if (kind == u"file")
        urls << QUrl::fromLocalFile(filePath) << QUrl(QStringLiteral("https://example.com/second.wav"));
    // Creating the recording is refused, so an import that starts is over after one request and no
    // further answers are needed.
    m_fake->answer("POST", QStringLiteral("/recordings"),
        Reply::json(500, QJsonObject {{QStringLiteral("detail"), QStringLiteral("no")}}));

    QCOMPARE(m_screen->importer()->acceptsDrop(urls), accepted);
    QCOMPARE(m_screen->importer()->importDropped(urls), accepted);
    if (accepted)
        QTRY_VERIFY_WITH_TIMEOUT(!m_screen->importer()->isImporting(), 10000);
    else
        QVERIFY(!m_screen->importer()->isImporting());
    // For the real file the one request is the proof that it was taken. Its error text is not
    // compared, as the refusal above is of the test's own making.
    if (kind == u"file") {
        QCOMPARE(requests("POST", "/recordings").size(), 1);
    } else {
        QTest::qWait(50);
        // The other kinds must not reach the service at all. A folder or a missing file is
        // accepted as a drop and found out only afterwards, on this side.
        QCOMPARE(m_fake->requestCount(), 0);
        // The message names what was dropped, the last part of its path. For a folder that is the
        // folder's own name.
        const QString dropped = urls.isEmpty() ? QString() : QFileInfo(urls.first().toLocalFile()).fileName();
        QCOMPARE(m_screen->importer()->importError(), error.isEmpty() ? QString() : error.arg(dropped));
    }
}

// The importing indicator is one flag: the first import to end takes it
// down, while another still runs; that one runs to its end all the same.
void TestLibraryModel::firstImportToEndClearsIndicator()
{
    const QString first = makeAudio(QStringLiteral("one.m4a"), 0.5);
    const QString second = makeAudio(QStringLiteral("two.m4a"), 0.5);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // The held answer is sent when this object is destroyed, which lets the test choose the
    // moment.
    auto held = std::make_unique<QObject>();
    m_fake->answerOnce("POST", QStringLiteral("/recordings"),
        Reply::json(201, recordingJson(QStringLiteral("r1"), QStringLiteral("one"))));
    m_fake->answerOnce("POST", QStringLiteral("/recordings"),
        Reply::json(201, recordingJson(QStringLiteral("r2"), QStringLiteral("two"))).heldUntil(held.get()));
    for (const QString &id : {QStringLiteral("r1"), QStringLiteral("r2")}) {
        m_fake->answer(
            "POST", QStringLiteral("/recordings/%1/upload").arg(id), Reply::json(200, recordingJson(id, id)));
        m_fake->answer(
            "POST", QStringLiteral("/recordings/%1/process").arg(id), Reply::json(200, recordingJson(id, id)));
    }
    QSignalSpy changes(m_screen->importer(), &LibraryImport::isImportingChanged);
    m_screen->importer()->importUrl(QUrl::fromLocalFile(first));
    // The answers are used up in order of arrival, so the first import has to be in before the
    // second starts. Otherwise "two" could get "r1" and the held answer would stop the wrong
    // import.
    QVERIFY(m_fake->waitForRequests(1));
    m_screen->importer()->importUrl(QUrl::fromLocalFile(second));
    QVERIFY(m_screen->importer()->isImporting());
    QTRY_COMPARE_WITH_TIMEOUT(requests("POST", "/recordings/r1/process").size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->importer()->isImporting(), 10000);
    QCOMPARE(requests("POST", "/recordings").size(), 2);
    // The second import has not got its recording yet, so it cannot have uploaded; the indicator
    // went down while it was still waiting.
    QVERIFY(requests("POST", "/recordings/r2/upload").isEmpty());
    // Up once and down once for two imports: starting the second changed nothing, as the flag was
    // already up.
    QCOMPARE(changes.count(), 2);

    held.reset();
    QTRY_COMPARE_WITH_TIMEOUT(requests("POST", "/recordings/r2/process").size(), 1, 10000);
    // Each import reloads the list when it ends, so there are two loads, the second one without
    // the indicator.
    QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "/recordings").size(), 2, 10000);
    QVERIFY(!m_screen->importer()->isImporting());
}

// A failed upload leaves the recording it made on the service, without
// audio: the user is told, imports again, and sees it at the next load.
void TestLibraryModel::failedUploadKeepsItsRecording()
{
    const QString path = makeAudio(QStringLiteral("Interview 3.m4a"), 1);
    QVERIFY(!path.isEmpty());
    m_fake->answer("POST", QStringLiteral("/recordings"),
        Reply::json(201, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    // The upload reads the user's file where it is: no copy of it in the app's
    // own folder or beside it while the request is out.
    QStringList written {QStringLiteral("<request never arrived>")};
    m_fake->route("POST", QStringLiteral("/recordings/r9/upload"), [&](const Request &) {
        // Looks into both folders while the request is being answered, since a copy removed
        // afterwards would leave no trace to find later. Hidden files are included because
        // temporary files are often named so.
        written = QDir(ScratchFolder::path()).entryList(QDir::Files | QDir::Hidden)
            + QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        return Reply::error(500, "Service says no");
    });
    // Would succeed if asked. The check below that no deletion was sent is then about the import's
    // choice and not about a missing answer.
    m_fake->answer("DELETE", QStringLiteral("/recordings/r9"), Reply::empty(204));

    m_screen->importer()->importUrl(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->importer()->isImporting(), 10000);
    QCOMPARE(m_screen->importer()->importError(),
        QStringLiteral("We couldn't import \"Interview 3.m4a\". Please try again."));
    QCOMPARE(written, QStringList {QStringLiteral("Interview 3.m4a")});
    QVERIFY(QDir(ScratchFolder::path()).isEmpty());
    // Nothing deletes it, now or at the next launch, and nothing is reloaded.
    QVERIFY(requests("DELETE", "/recordings/r9").isEmpty());
    QVERIFY(requests("GET", "/recordings").isEmpty());
    QVERIFY(ImportJournal().loadAll().isEmpty());
}

// Leaving the library while a file goes up does not leave the import half
// done: the upload ends, processing is asked for, and the journal is settled.
// Until then the journal names whose import it is and which file it took.
void TestLibraryModel::importOutlivesItsScreen()
{
    const QString path = makeAudio(QStringLiteral("Interview 3.m4a"), 1);
    QVERIFY(!path.isEmpty());
    AppState state(m_fake->baseUrl(), nullptr, m_nam.get());
    signInTheModel(state);
    m_fake->answer("POST", QStringLiteral("/recordings"),
        Reply::json(201, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));
    auto held = std::make_unique<QObject>();
    m_fake->answer("POST", QStringLiteral("/recordings/r9/upload"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))).heldUntil(held.get()));
    m_fake->answer("POST", QStringLiteral("/recordings/r9/process"),
        Reply::json(200, recordingJson(QStringLiteral("r9"), QStringLiteral("Interview 3"))));

    m_screen->importer()->importUrl(QUrl::fromLocalFile(path));
    // At this point the file has gone up and its answer is held, so the journal can be read in the
    // middle of an import.
    QTRY_COMPARE_WITH_TIMEOUT(requests("POST", "/recordings/r9/upload").size(), 1, 10000);
    const QList<ImportJournal::Entry> journal = ImportJournal().loadAll();
    QCOMPARE(journal.size(), 1);
    const QFileInfo file(path);
    QCOMPARE(journal.first().account, QStringLiteral("u1"));
    // Size and time of the file are recorded so that a later launch can tell whether the path
    // still holds the same file.
    QCOMPARE(journal.first().sourceSize, file.size());
    QCOMPARE(journal.first().sourceModifiedMs, file.lastModified().toMSecsSinceEpoch());
    QVERIFY(!journal.first().uploaded);

    // Takes the importer down with the upload still unanswered. The journal, the client and the
    // network manager stay, and the rest of the import has to get by with them.
    m_screen.reset();
    m_model = nullptr;
    held.reset();
    QTRY_COMPARE_WITH_TIMEOUT(requests("POST", "/recordings/r9/process").size(), 1, 10000);
    QTRY_VERIFY(ImportJournal().loadAll().isEmpty());
}

// What a kill during an import leaves is settled at the next launch: the
// import finished from the user's file where it still is, else its empty
// recording deleted; while the service cannot be reached it all waits.
void TestLibraryModel::interruptedImportsAreSettledAtLaunch_data()
{
    // How the record differs from one this account's import wrote for the
    // file as it still is (applied in this order): "file gone", "file grew",
    // "file touched", "abandoned", "uploaded", "other account", "no id",
    // "old record" (no account, size or time), "unreachable". `status` is
    // the recording's status answer: its word and the duration it holds.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("heldSeconds");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("resumed");
    QTest::addColumn<bool>("recordStays");
    const QString asked = QStringLiteral("GET /recordings/r7/status");
    // The three ways an asked-for status can lead on. With no audio held and the file unchanged,
    // the upload and the processing follow. With no audio and nothing to send, the empty recording
    // is deleted. With audio held, only processing is asked for. The status always comes first,
    // because the service alone knows how far the upload got.
    const QStringList finish {asked, "POST /recordings/r7/upload", "POST /recordings/r7/process"};
    const QStringList remove {asked, "DELETE /recordings/r7"};
    const QStringList process {asked, "POST /recordings/r7/process"};
    const QString empty = QStringLiteral("uploaded");
    QTest::newRow("file still there") << QStringList {} << empty << 0.0 << finish << 1 << false;
    QTest::newRow("file gone") << QStringList {"file gone"} << empty << 0.0 << remove << 0 << false;
    // The file is still there, but the import was given up as failed and the user was told so.
    // Finishing it now would bring a recording the user may since have imported again.
    QTest::newRow("failed import") << QStringList {"abandoned"} << empty << 0.0 << remove << 0 << false;
    QTest::newRow("audio up, processing not asked for")
        << QStringList {"uploaded"} << empty << 1.0 << process << 1 << false;
    // Killed between the upload's answer and the record's rewrite.
    QTest::newRow("audio up unrecorded, file there") << QStringList {} << empty << 1.0 << process << 1 << false;
    QTest::newRow("audio up unrecorded, file gone")
        << QStringList {"file gone"} << empty << 1.0 << process << 1 << false;
    // The record says nothing of an upload, but the service holds the audio and is done with it.
    // Nothing is left to do and the record goes.
    QTest::newRow("audio up unrecorded, processed since")
        << QStringList {} << QStringLiteral("ready") << 1.0 << QStringList {asked} << 0 << false;
    QTest::newRow("audio up, processing asked since")
        << QStringList {"uploaded"} << QStringLiteral("transcribing") << 1.0 << QStringList {asked} << 0 << false;
    // The record itself has a length of 0, as for a file whose length could not be read. The
    // service's 0 then does not prove that the recording is empty, so it is not deleted.
    QTest::newRow("file gone, no duration to tell")
        << QStringList {"file gone", "no duration"} << empty << 0.0 << QStringList {asked} << 0 << false;
    // Something else now lies at the path. It is neither uploaded into the old recording nor taken
    // as a reason to delete that recording: the service is not asked and the record is dropped.
    QTest::newRow("file changed in size") << QStringList {"file grew"} << empty << 0.0 << QStringList {} << 0 << false;
    QTest::newRow("file changed in time")
        << QStringList {"file touched"} << empty << 0.0 << QStringList {} << 0 << false;
    // Left untouched for the account it belongs to, with no request made in the name of the one
    // signed in now.
    QTest::newRow("another account's") << QStringList {"other account"} << empty << 0.0 << QStringList {} << 0 << true;
    QTest::newRow("another account's, file gone")
        << QStringList {"file gone", "other account"} << empty << 0.0 << QStringList {} << 0 << true;
    QTest::newRow("no recording") << QStringList {"no id"} << empty << 0.0 << QStringList {} << 0 << false;
    // Without account, size and time it cannot be told whose import it is or whether the file is
    // the same, so the record goes without a request.
    QTest::newRow("an earlier version's record")
        << QStringList {"old record"} << empty << 0.0 << QStringList {} << 0 << false;
    QTest::newRow("an earlier version's record, file gone")
        << QStringList {"file gone", "old record"} << empty << 0.0 << QStringList {} << 0 << false;
    // No request reaches the service, so none is seen, and the record must stay for a better
    // moment.
    QTest::newRow("service unreachable") << QStringList {"unreachable"} << empty << 0.0 << QStringList {} << 0 << true;
    // Processing refused: the audio is in, and the record waits to ask again.
    QTest::newRow("file still there, processing refused")
        << QStringList {"process refused"} << empty << 0.0 << finish << 1 << true;
    // Counts 0 where the row above counts 1: there the upload went through and took the import
    // further, here the only step left was refused.
    QTest::newRow("audio up, processing refused again")
        << QStringList {"uploaded", "process refused"} << empty << 1.0 << process << 0 << true;
}

void TestLibraryModel::interruptedImportsAreSettledAtLaunch()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, status);
    QFETCH(double, heldSeconds);
    QFETCH(QStringList, calls);
    QFETCH(int, resumed);
    QFETCH(bool, recordStays);
    const QString path = makeAudio(QStringLiteral("Interview 3.m4a"), 1);
    QVERIFY(!path.isEmpty());
    const QFileInfo source(path);
    const ImportJournal journal;
    // The key is left empty; begin() fills it in, and the steps below use it to find the record's
    // file. The record describes the file as it is now, and each change then sets the file or the
    // record apart from that.
    ImportJournal::Entry entry {{}, QStringLiteral("r7"), path, 1.0, false, QStringLiteral("u1"), source.size(),
        source.lastModified().toMSecsSinceEpoch()};
    QFile file(path);
    if (changes.contains(u"file gone"))
        QVERIFY(file.remove());
    if (changes.contains(u"file grew")) {
        // Grown, its time set back as it was: the size alone tells.
        QVERIFY(file.open(QIODevice::Append) && file.write("x") == 1);
        QVERIFY(file.setFileTime(source.lastModified(), QFileDevice::FileModificationTime));
        file.close();
    }
    if (changes.contains(u"file touched")) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Sixty seconds back with the content unchanged, so only the recorded time can give it
        // away.
        QVERIFY(file.setFileTime(source.lastModified().addSecs(-60), QFileDevice::FileModificationTime));
        file.close();
    }
    entry.abandoned = changes.contains(u"abandoned");
    entry.uploaded = changes.contains(u"uploaded");
    if (changes.contains(u"no duration"))
        entry.durationSeconds = 0;
    if (changes.contains(u"other account"))
        entry.account = QStringLiteral("u2");
    if (changes.contains(u"no id"))
        entry.recordingId.clear();
    if (changes.contains(u"old record")) {
        entry.account.clear();
        entry.sourceSize.reset();
        entry.sourceModifiedMs.reset();
    }
    QVERIFY(journal.begin(entry));
    if (changes.contains(u"old record")) {
        // Written as earlier versions wrote it: none of the later keys.
        QFile record(ImportJournal::defaultDirectory() + u'/' + entry.key + QStringLiteral(".json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QJsonObject o = QJsonDocument::fromJson(record.readAll()).object();
        record.close();
        for (const QStringView key : {u"account", u"sourceSize", u"sourceModifiedMs", u"uploaded"})
            o.remove(key);
        QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(QJsonDocument(o).toJson());
        record.close();
        // The shortened record must still load as an import. If it were dropped as unreadable, the
        // rows for old records would pass without testing anything.
        QCOMPARE(journal.loadAll().size(), 1);
    }
    m_fake->answer("POST", QStringLiteral("/recordings/r7/upload"),
        Reply::json(200, recordingJson(QStringLiteral("r7"), QStringLiteral("Interview 3"))));
    m_fake->answer("POST", QStringLiteral("/recordings/r7/process"),
        changes.contains(u"process refused")
            ? Reply::error(500, "Service says no")
            : Reply::json(200, recordingJson(QStringLiteral("r7"), QStringLiteral("Interview 3"))));
    m_fake->answer("DELETE", QStringLiteral("/recordings/r7"), Reply::empty(204));
    m_fake->answer("GET", QStringLiteral("/recordings/r7/status"),
        Reply::json(200,
            QJsonObject {{"status", status}, {"transcript_status", "pending"}, {"summary_status", "pending"},
                {"duration_seconds", heldSeconds}}));
    // Last of the changes, after the answers are set. A client that still got through would find
    // all of them and show up in the calls.
    if (changes.contains(u"unreachable"))
        m_fake->stopListening();

    QCOMPARE(QCoro::waitFor(ImportJournal::resumeAll(journal, *m_client, QStringLiteral("u1"))), resumed);
    QStringList seen;
    // Method and path of everything sent, in order. This catches a step too many and a wrong order
    // as well as a missing one.
    for (const Request &r : m_fake->requests())
        seen << QString::fromLatin1(r.method + ' ' + r.apiPath());
    QCOMPARE(seen, calls);
    // The two parts are the length and the file, as in an ordinary import.
    if (calls.contains(QStringLiteral("POST /recordings/r7/upload")))
        QCOMPARE(requests("POST", "/recordings/r7/upload").first().parts.size(), 2);
    QCOMPARE(journal.loadAll().size(), recordStays ? 1 : 0);
    // What waits for processing is never uploaded again.
    if (changes.contains(u"process refused"))
        QVERIFY(journal.loadAll().constFirst().uploaded);
    // Rows whose record stays would otherwise hand it on. Finishing a record that is already gone
    // does no harm in the rows that settled it.
    journal.finish(entry.key);
}

// A leftover or a copy of an import's record (a backup, a file manager's or a
// sync service's copy) is not an import: only the record named exactly as
// the journal names it is settled, here by deleting the recording whose
// file is gone.
void TestLibraryModel::onlyARecordUnderItsOwnNameIsAnImport_data()
{
    QTest::addColumn<QString>("name"); // %1: the record's key
    QTest::addColumn<bool>("isImport");
    QTest::newRow("its own name") << QStringLiteral("%1.json") << true;
    QTest::newRow("upper case") << QStringLiteral("%1.JSON") << false;
    QTest::newRow("upper-case key") << QStringLiteral("upper:%1.json") << false;
    QTest::newRow("in braces") << QStringLiteral("{%1}.json") << false;
    QTest::newRow("a backup copy") << QStringLiteral("%1.bak.json") << false;
    QTest::newRow("a file manager's copy") << QStringLiteral("%1 (copy).json") << false;
    QTest::newRow("a sync conflict") << QStringLiteral("%1 (conflicted copy 2024-05-01).json") << false;
}

void TestLibraryModel::onlyARecordUnderItsOwnNameIsAnImport()
{
    QFETCH(QString, name);
    QFETCH(bool, isImport);
    QTemporaryDir folder;
    // A folder of its own instead of the shared one, so the test can rename files in it and list
    // exactly what is left.
    const ImportJournal journal(folder.path());
    ImportJournal::Entry entry {
        {}, QStringLiteral("r7"), folder.filePath(QStringLiteral("gone.m4a")), 1.0, false, QStringLiteral("u1")};
    QVERIFY(journal.begin(entry));
    QString key = entry.key;
    // A mark of the test and not part of a file name: it asks for the key in capitals. Its six
    // characters are cut off before the name is put together.
    if (name.startsWith(u"upper:")) {
        name.remove(0, 6);
        key = key.toUpper();
    }
    const QString renamed = name.arg(key);
    const QString written = entry.key + QStringLiteral(".json");
    // The row with the record's own name leaves the file as begin() wrote it, since a file cannot
    // be renamed onto itself in a useful way.
    if (renamed != written)
        QVERIFY(QFile::rename(folder.filePath(written), folder.filePath(renamed)));
    m_fake->answer("DELETE", QStringLiteral("/recordings/r7"), Reply::empty(204));
    // Says that the recording is empty. Together with the missing file this leads to a deletion,
    // so an import that is recognised can be told by its DELETE request.
    m_fake->answer("GET", QStringLiteral("/recordings/r7/status"),
        Reply::json(200,
            QJsonObject {{"status", "uploaded"}, {"transcript_status", "pending"}, {"summary_status", "pending"},
                {"duration_seconds", 0}}));

    const QList<ImportJournal::Entry> loaded = journal.loadAll();
    QCOMPARE(loaded.size(), isImport ? 1 : 0);
    if (isImport)
        QCOMPARE(loaded.first().key, entry.key);
    // 0 in every row: deleting an empty recording settles the import but does not count as taking
    // it further.
    QCOMPARE(QCoro::waitFor(ImportJournal::resumeAll(journal, *m_client, QStringLiteral("u1"))), 0);
    QCOMPARE(requests("DELETE", "/recordings/r7").size(), isImport ? 1 : 0);
    // The question for the status and then the deletion. A file under any other name causes no
    // request.
    QCOMPARE(m_fake->requests().size(), isImport ? 2 : 0);
    // A settled import's record goes; anything else is left where it is.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), isImport ? QStringList {} : QStringList {renamed});
}

void TestLibraryModel::leftoverBodiesGoAtLaunch()
{
    const QString folder = ScratchFolder::path();
    QVERIFY(!folder.isEmpty());
    // The bodies hold what users recorded, so neither the group nor other users may read the
    // folder.
    QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());
    // One left by a run that was killed mid-upload, one of an upload running now.
    QFile old(folder + QStringLiteral("/upload-OLD.multipart"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write(QByteArray(4096, 'a')) == 4096);
    old.close();
    // Opened again only to change its time. Set right after writing, the time could be overtaken
    // by the file's last write as it closes.
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    QFile current(folder + QStringLiteral("/upload-NOW.multipart"));
    QVERIFY(current.open(QIODevice::WriteOnly) && current.write("b") == 1);
    current.close();
    // An hour-old download of another copy that still runs, waiting for its dialog.
    const QString othersName = QStringLiteral("download-%1-X.part").arg(qint64(::getppid()));
    QFile others(folder + u'/' + othersName);
    // Flushed before the time is set, so that closing the file has nothing left to write and the
    // time stays an hour back.
    QVERIFY(others.open(QIODevice::WriteOnly) && others.write("c") == 1 && others.flush());
    QVERIFY(others.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    others.close();
    // Only the old upload goes. The new one is too recent, and the download is as old but carries
    // the id of a process that still runs.
    QCOMPARE(ScratchFolder::removeLeftovers(), 1);
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
        (QStringList {othersName, QStringLiteral("upload-NOW.multipart")}));
    QVERIFY(current.remove());
    QVERIFY(others.remove());
}

// Statuses change on the service without a word to the client: while any is
// in progress the model asks for those statuses, less and less often, and
// stops when all are final or nobody can see it. The rows change in place, so
// the view keeps its scroll position and the selection stays; the list is
// asked for again once, when the status reaches a final one, and the folders
// not at all.
void TestLibraryModel::reloadsWhileStatusesAdvance()
{
    const auto withStatus = [](const QString &id, const QString &status) {
        QJsonObject r = recordingJson(id, id);
        r.insert(QStringLiteral("status"), status);
        return r;
    };
    // Gives the transcript's status the same word as the recording's, which is enough here as only
    // the latter is compared.
    const auto statusAnswer = [](const QString &status) {
        return Reply::json(200, test::statusJson(status, {{QStringLiteral("transcript_status"), status}}));
    };
    const QJsonObject done = withStatus(QStringLiteral("a"), QStringLiteral("ready"));
    // The first load finds "b" queued; every later one finds it ready. The states in between can
    // be learnt only from the status answers.
    m_fake->answerOnce("GET", QStringLiteral("/recordings"),
        Reply::json(200, page({done, withStatus(QStringLiteral("b"), "queued")})));
    serveLibrary({done, withStatus(QStringLiteral("b"), QStringLiteral("ready"))});
    m_fake->answer("GET", QStringLiteral("/folders"), Reply::json(200, QJsonArray {}));
    // Two single answers, then "ready" for good. That fixes the number of polls at three, and a
    // fourth would be seen in the count.
    for (const QString &status : {QStringLiteral("queued"), QStringLiteral("transcribing")})
        m_fake->answerOnce("GET", QStringLiteral("/recordings/b/status"), statusAnswer(status));
    m_fake->answer("GET", QStringLiteral("/recordings/b/status"), statusAnswer(QStringLiteral("ready")));
    pollQuickly();
    m_model->setSelectedRecordingId(QStringLiteral("b"));
    QSignalSpy resets(m_model->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(m_model->rows(), &QAbstractItemModel::dataChanged);

    // Notes a status only when it differs from the last one, because the list may announce several
    // changes while the status stays the same.
    QStringList seen;
    connect(m_model, &LibraryModel::recordingsChanged, this, [&] {
        const QString status = m_model->recordings().value(1).status;
        if (seen.isEmpty() || seen.last() != status)
            seen << status;
    });
    m_model->reload();
    QTRY_COMPARE_WITH_TIMEOUT(m_model->recordings().value(1).status, QStringLiteral("ready"), 5000);
    QTRY_COMPARE(requests("GET", "/recordings").size(), 2);
    QCOMPARE(seen, (QStringList {"queued", "transcribing", "ready"}));
    QCOMPARE(requests("GET", "/recordings/b/status").size(), 3);
    // "a" was final from the start and is not asked about, even though it is listed next to one
    // that is.
    QVERIFY(requests("GET", "/recordings/a/status").isEmpty());
    QTRY_COMPARE(requests("GET", "/folders").size(), 2);
    // The one reset is the first filling of the list. Everything after it came as changes of
    // single rows.
    QCOMPARE(resets.count(), 1);
    QVERIFY(changed.count() >= 2);
    QCOMPARE(m_model->selectedRecordingId(), QStringLiteral("b"));
    QCOMPARE(m_model->rows()->data(m_model->rows()->index(1), RecordingListModel::StatusRole).toString(),
        QStringLiteral("ready"));
    // All final: no more asking.
    QTest::qWait(150);
    QCOMPARE(requests("GET", "/recordings").size(), 2);
    QCOMPARE(requests("GET", "/recordings/b/status").size(), 3);

    // Off screen it waits; back on screen it asks again soon.
    serveLibrary({withStatus(QStringLiteral("b"), QStringLiteral("summarizing"))});
    m_fake->answer("GET", QStringLiteral("/recordings/b/status"), statusAnswer(QStringLiteral("summarizing")));
    // Slow again before the next load, so the three polls counted so far stay three until the test
    // wants more.
    pollRarely();
    loadAndWait();
    QVERIFY(m_model->statusPoller().isPolling());
    m_model->setShown(false);
    QVERIFY(!m_model->statusPoller().isPolling());
    QTest::qWait(150);
    QCOMPARE(requests("GET", "/recordings/b/status").size(), 3);
    pollQuickly();
    m_model->setShown(true);
    // More than 4 means at least two new questions after the 3 before, so polling goes on and was
    // not a single catch-up.
    QTRY_VERIFY(requests("GET", "/recordings/b/status").size() > 4);
    QCOMPARE(requests("GET", "/recordings").size(), 3);
    QCOMPARE(requests("GET", "/folders").size(), 3);
}

void TestLibraryModel::pollAsksForTheListOnlyWhenAStatusSettles_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("answered"); // the status answered, or the error's message
    QTest::addColumn<bool>("listAgain");
    QTest::addColumn<QStringList>("listedAfter"); // the list as the model then shows it
    QTest::addColumn<QString>("shownStatus"); // of the recording followed
    const QStringList both {"a", "b"};
    QTest::newRow("still being worked on") << 200 << "summarizing" << false << both << "summarizing";
    QTest::newRow("done") << 200 << "ready" << true << both << "ready";
    QTest::newRow("failed") << 200 << "failed" << true << both << "failed";
    // A word the model does not know is not shown and does not end the following: the row keeps
    // "transcribing".
    QTest::newRow("a status of no known kind") << 200 << "melting" << false << both << "transcribing";
    // The 404 brings the list again, and "b" is no longer in it. "uploaded" is what statusOf()
    // gives for a recording that is not listed.
    QTest::newRow("gone from the account") << 404 << "Recording not found" << true << QStringList {"a"} << "uploaded";
    QTest::newRow("the service is busy") << 503 << "Busy" << false << both << "transcribing";
}

// One poll: what the status answer shows at once, and whether it brings the
// list again (a recording done has more to show, one gone leaves the list).
void TestLibraryModel::pollAsksForTheListOnlyWhenAStatusSettles()
{
    QFETCH(int, httpStatus);
    QFETCH(QString, answered);
    QFETCH(bool, listAgain);
    QFETCH(QStringList, listedAfter);
    QFETCH(QString, shownStatus);
    QJsonObject b = recordingJson(QStringLiteral("b"), QStringLiteral("B"));
    b.insert(QStringLiteral("status"), QStringLiteral("transcribing"));
    serveLibrary({recordingJson(QStringLiteral("a"), QStringLiteral("A")), b});
    pollRarely();
    loadAndWait();
    QVERIFY(m_model->statusPoller().isPolling());
    // Made after the first load, so it counts only errors that come from the poll.
    QSignalSpy errors(m_model, &LibraryModel::errorRaised);
    m_fake->answer("GET", QStringLiteral("/recordings/b/status"),
        httpStatus == 200 ? Reply::json(200,
            test::statusJson(answered,
                {{QStringLiteral("transcript_status"), QStringLiteral("done")},
                    {QStringLiteral("summary_status"), QStringLiteral("running")}}))
                          : Reply::error(httpStatus, answered));
    // The list as the service has it by then.
    QJsonArray after;
    // The list is prepared in every row, also where it must not be asked for. The row for "b"
    // carries the status expected at the end, so both ways of learning it agree.
    for (const QString &id : listedAfter) {
        QJsonObject r = recordingJson(id, id.toUpper());
        if (id == u"b")
            r.insert(QStringLiteral("status"), shownStatus);
        after.append(r);
    }
    serveLibrary(after);

    // One poll, as the poller's timer asks for it.
    Q_EMIT m_model->statusPoller().due();
    QTRY_VERIFY(!requests("GET", "/recordings/b/status").isEmpty());
    if (listAgain)
        QTRY_COMPARE(requests("GET", "/recordings").size(), 2);
    QTRY_COMPARE(ids(m_model->recordings()), listedAfter);
    QTRY_COMPARE(m_model->statusOf(QStringLiteral("b")), shownStatus);
    // A recording still in progress goes on being followed.
    QTRY_COMPARE(m_model->statusPoller().isPolling(), !listAgain);
    // By now the status has been answered and shown, so a list request caused by it would have
    // been counted.
    if (!listAgain)
        QCOMPARE(requests("GET", "/recordings").size(), 1);
    // The folders come with every load of the list, and only with one.
    QTRY_COMPARE(requests("GET", "/folders").size(), listAgain ? 2 : 1);
    // "a" is ready in all the rows and is not to be asked about.
    QVERIFY(requests("GET", "/recordings/a/status").isEmpty());
    // A failed answer changes nothing above: it is waited for here.
    QTRY_COMPARE(m_model->loadError(), httpStatus >= 500 ? answered : QString());
    QTRY_COMPARE(errors.size(), httpStatus >= 500 ? 1 : 0);
}

void TestLibraryModel::failedLoadIsTriedAgainUntilOneSucceeds_data()
{
    QTest::addColumn<QString>("statusBefore"); // empty: nothing loaded before the failures
    QTest::addColumn<QByteArray>("failing"); // what the tries of its own ask for
    QTest::newRow("a refresh of a status in progress fails")
        << QStringLiteral("transcribing") << QByteArray("/recordings/b/status");
    QTest::newRow("the first load fails") << QString() << QByteArray("/recordings");
}

// A failed load leaves the list out of date: it is asked for again, less and
// less often, until a load succeeds; the failure is told once, not at every
// try, and goes with the load that succeeds.
void TestLibraryModel::failedLoadIsTriedAgainUntilOneSucceeds()
{
    QFETCH(QString, statusBefore);
    QFETCH(QByteArray, failing);
    QJsonObject b = recordingJson(QStringLiteral("b"), QStringLiteral("B"));
    pollQuickly();
    if (!statusBefore.isEmpty()) {
        b.insert(QStringLiteral("status"), statusBefore);
        serveLibrary({b});
        loadAndWait();
    }
    QSignalSpy errors(m_model, &LibraryModel::errorRaised);
    QSignalSpy loading(m_model, &LibraryModel::isLoadingChanged);
    // In the first row the quick poller may have asked already, so the tries are counted from
    // here.
    const qsizetype before = requests("GET", failing).size();
    m_fake->answer("GET", QString::fromLatin1(failing), Reply::error(503, QStringLiteral("Busy")));
    if (statusBefore.isEmpty())
        m_model->reload();
    // Three more requests, of which the screen asked for one at most. The others are the model's
    // own tries.
    QTRY_VERIFY(requests("GET", failing).size() >= before + 3);
    QCOMPARE(m_model->loadError(), QStringLiteral("Busy"));
    QCOMPARE(errors.size(), 1);
    // The tries of its own run unseen: the screen keeps showing the failure, not a spinner.
    QCOMPARE(loading.size(), statusBefore.isEmpty() ? 2 : 0);
    QCOMPARE(ids(m_model->recordings()), statusBefore.isEmpty() ? QStringList {} : QStringList {"b"});

    b.insert(QStringLiteral("status"), QStringLiteral("ready"));
    serveLibrary({b});
    // Answers the status well for the row that polls it. The other row needs only the list, which
    // is set above.
    m_fake->answer("GET", QStringLiteral("/recordings/b/status"),
        Reply::json(200,
            test::statusJson(QStringLiteral("ready"),
                {{QStringLiteral("transcript_status"), QStringLiteral("done")},
                    {QStringLiteral("summary_status"), QStringLiteral("done")}})));
    QTRY_COMPARE(m_model->statusOf(QStringLiteral("b")), QStringLiteral("ready"));
    QCOMPARE(m_model->loadError(), QString());
    QVERIFY(!m_model->statusPoller().isPolling());
    // A failure asked for again by the screen is told again.
    pollRarely();
    m_fake->answer("GET", QStringLiteral("/recordings"), Reply::error(503, QStringLiteral("Busy")));
    loadAndWait();
    loadAndWait();
    // One from the failures before and one for each of the two loads the screen asked for.
    QCOMPARE(errors.size(), 3);
}

void TestLibraryModel::statusLearntElsewhereShowsInPlace()
{
    // A failed recording is final, so nothing polls it; a retry on its page
    // hands the new status over and the row changes without a reload.
    QJsonObject failed = recordingJson(QStringLiteral("a"), QStringLiteral("A"));
    failed.insert(QStringLiteral("status"), QStringLiteral("failed"));
    serveLibrary({failed, recordingJson(QStringLiteral("b"), QStringLiteral("B"))});
    loadAndWait();
    const int loads = int(requests("GET", "/recordings").size());
    QSignalSpy resets(m_model->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(m_model->rows(), &QAbstractItemModel::dataChanged);
    // Neither the status it already has nor an unknown word may cause a change, and the next call
    // shows the same for a recording that is not listed.
    for (const QString &ignored : {QStringLiteral("failed"), QStringLiteral("no such status")})
        m_model->noteStatus(QStringLiteral("a"), ignored);
    m_model->noteStatus(QStringLiteral("unlisted"), QStringLiteral("queued"));
    QCOMPARE(changes.size(), 0);
    m_model->noteStatus(QStringLiteral("a"), QStringLiteral("queued"));
    QCOMPARE(m_model->statusOf(QStringLiteral("a")), QStringLiteral("queued"));
    QCOMPARE(m_model->rows()->recordingAt(0).status, QStringLiteral("queued"));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changes.size(), 1);
    // The row changed on the word of the other page alone, without asking the service.
    QCOMPARE(requests("GET", "/recordings").size(), loads);
}

// A status that changes (polled, or learnt on another screen) changes its
// own row: the other rows of a long list are neither laid out in date
// groups again nor told to read their texts again.
void TestLibraryModel::statusChangesTouchOnlyTheirRows()
{
    serveLargeLibrary(1500, QStringLiteral("transcribing"));
    pollRarely();
    loadEveryPage();
    QCOMPARE(m_model->count(), 1500);
    // Sorting rows into date groups needs today's date, so the model has to read its clock for it.
    // If this is still 0 at the end, no groups were worked out again.
    int clockReads = 0;
    m_model->setClock(
        [&clockReads] {
            ++clockReads;
            return QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
        },
        QTimeZone::utc());
    m_fake->route("GET", QStringLiteral("/recordings/:id/status"), [](const Request &r) {
        // Of the 20 rows asked about, only "r305" has moved on. The others get the status they
        // already have and must not be announced as changed.
        const bool moved = r.param(QStringLiteral("id")) == u"r305";
        return Reply::json(200,
            test::statusJson(moved ? QStringLiteral("summarizing") : QStringLiteral("transcribing"),
                {{QStringLiteral("transcript_status"), QStringLiteral("done")},
                    {QStringLiteral("summary_status"), QStringLiteral("running")}}));
    });
    RecordingListModel *rows = m_model->rows();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    // Gives the first and last row of each announced change. A single span of 305 to 305 shows
    // that one row was named and not the whole visible part.
    const auto changedRows = [&changed] {
        QList<std::pair<int, int>> spans;
        for (const QList<QVariant> &args : std::as_const(changed))
            spans << std::pair(args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row());
        return spans;
    };

    m_model->setRowsOnScreen(300, 319);
    Q_EMIT m_model->statusPoller().due();
    QTRY_COMPARE(m_model->statusOf(QStringLiteral("r305")), QStringLiteral("summarizing"));
    QCOMPARE(changedRows(), (QList<std::pair<int, int>> {{305, 305}}));
    QCOMPARE(rows->data(rows->index(305), RecordingListModel::StatusRole).toString(), QStringLiteral("summarizing"));
    QCOMPARE(rows->data(rows->index(304), RecordingListModel::StatusRole).toString(), QStringLiteral("transcribing"));

    changed.clear();
    // Row 1200 is far off screen, so it is not polled; the change comes in the other way, handed
    // over by another page.
    m_model->noteStatus(QStringLiteral("r1200"), QStringLiteral("failed"));
    QCOMPARE(changedRows(), (QList<std::pair<int, int>> {{1200, 1200}}));
    QCOMPARE(rows->recordingAt(1200).status, QStringLiteral("failed"));
    QCOMPARE(m_model->statusOf(QStringLiteral("r1200")), QStringLiteral("failed"));

    QCOMPARE(clockReads, 0);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(m_model->count(), 1500);
    // Stops the poller, as nearly all recordings here stay in progress.
    m_model->setShown(false);
}

// Hundreds of recordings still being worked on: a poll asks only for those
// the list shows, and waits longer each time while none of them moves on.
void TestLibraryModel::pollFollowsOnlyTheRowsOnScreen()
{
    serveLargeLibrary(700, QStringLiteral("transcribing"));
    pollRarely();
    loadEveryPage();
    QCOMPARE(m_model->count(), 700);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> askedAt;
    QStringList asked;
    // Notes when and for whom each question came, in order of arrival, which lets the test cut
    // them into rounds afterwards. No status ever changes, so the waits keep growing.
    m_fake->route("GET", QStringLiteral("/recordings/:id/status"), [&](const Request &r) {
        askedAt << clock.elapsed();
        asked << r.param(QStringLiteral("id"));
        return Reply::json(200,
            test::statusJson(
                QStringLiteral("transcribing"), {{QStringLiteral("transcript_status"), QStringLiteral("running")}}));
    });
    const auto shownIds = [this](int first, int last) {
        QSet<QString> shown;
        for (int row = first; row <= last; ++row)
            shown << m_model->rows()->recordingAt(row).id;
        return shown;
    };

    // The view shows rows 300 to 319; the first wait is 200 ms.
    m_model->setRowsOnScreen(300, 319);
    m_model->statusPoller().setIntervals(std::chrono::milliseconds(200), std::chrono::milliseconds(60000));
    // Hiding and showing starts the waiting over with the intervals just set; the minute from
    // before would otherwise still be running.
    m_model->setShown(false);
    m_model->setShown(true);
    constexpr int rounds = 5;
    // 20 rows in each of 5 rounds, so 100 questions.
    QTRY_VERIFY_WITH_TIMEOUT(asked.size() >= 20 * rounds, 30000);
    const QStringList polled = asked.mid(0, 20 * rounds);
    QCOMPARE(QSet<QString>(polled.cbegin(), polled.cend()), shownIds(300, 319));
    // Questions 0 to 19 are the first round, 20 to 39 the second, and so on. As a set of 20
    // different ids has to come out each time, a row asked about twice in a round or left out is
    // noticed.
    for (int round = 0; round < rounds; ++round)
        QCOMPARE(QSet<QString>(asked.cbegin() + 20 * round, asked.cbegin() + 20 * (round + 1)), shownIds(300, 319));
    // Each wait half as long again as the one before (a timer may fire a
    // little early, never much).
    double wait = 200;
    // The growth is measured from the last question of a round to the first of the next. After the
    // 200 ms before the first round, the waits are 300, 450, 675 and about 1012 ms, with a tenth
    // allowed for early timers.
    for (int round = 1; round < rounds; ++round) {
        wait *= 1.5;
        const qint64 gap = askedAt.at(20 * round) - askedAt.at(20 * round - 1);
        QVERIFY2(gap >= 0.9 * wait, qPrintable(QStringLiteral("round %1 after %2 ms").arg(round).arg(gap)));
    }
    // The seven pages of the opening load. Five rounds of polling did not bring the list again.
    QCOMPARE(requests("GET", "/recordings").size(), 7);

    // Scrolled on: the rows then shown are those asked for.
    m_model->setRowsOnScreen(695, 699);
    const qsizetype before = asked.size();
    m_model->setShown(false);
    m_model->setShown(true);
    // Five rows are on screen now, so the next five questions are one round and must be about
    // exactly those.
    QTRY_VERIFY(asked.size() >= before + 5);
    const QStringList later = asked.mid(before, 5);
    QCOMPARE(QSet<QString>(later.cbegin(), later.cend()), shownIds(695, 699));
    m_model->setShown(false);
}

void TestLibraryModel::moveToNoFolder_data()
{
    QTest::addColumn<QString>("answerFolder");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("isError");
    QTest::newRow("left the folder") << QString() << QStringLiteral("Removed from folder") << false;
    // The service accepts the request but answers with the recording still in "f1". The answer is
    // believed, not the request, so the user is told that the move did not work.
    QTest::newRow("still in a folder") << QStringLiteral("f1")
                                       << QStringLiteral("Couldn't move \"Standup\". Try again.") << true;
}

void TestLibraryModel::moveToNoFolder()
{
    QFETCH(QString, answerFolder);
    QFETCH(QString, toast);
    QFETCH(bool, isError);
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"), QStringLiteral("2024-05-01T10:00:00Z"),
        QStringLiteral("f1"))});
    loadAndWait();
    m_fake->answer("PATCH", QStringLiteral("/recordings/r1"),
        Reply::json(200,
            recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"), QStringLiteral("2024-05-01T10:00:00Z"),
                answerFolder)));
    const qsizetype listsBefore = requests("GET", "/recordings").size();

    m_screen->actions()->move(QStringLiteral("r1"), QString());
    QTRY_COMPARE(m_screen->notice()->toast(), toast);
    QCOMPARE(m_screen->notice()->toastIsError(), isError);
    const QList<Request> patches = requests("PATCH", "/recordings/r1");
    QCOMPARE(patches.size(), 1);
    // No folder is told by leaving the key out, so the body is an empty object.
    QCOMPARE(patches.first().body, QByteArray("{}"));
    // The list is loaded again in both rows, so it shows where the recording really lies.
    QCOMPARE(requests("GET", "/recordings").size(), listsBefore + 1);
}

// The notice names the folder and the recording as the user chose them from
// the menu, even when the folder has left the list (deleted meanwhile) or the
// recording's row is gone by the time the answer comes.
void TestLibraryModel::moveTellsWhatWasChosen_data()
{
    QTest::addColumn<QString>("folderId");
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("answerFolder");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("isError");
    QTest::newRow("moved into a folder no longer listed") << "f-gone"
                                                          << "Old plans"
                                                          << "Standup"
                                                          << "f-gone"
                                                          << "Moved to Old plans" << false;
    QTest::newRow("still in a folder after the row left") << ""
                                                          << ""
                                                          << "Standup"
                                                          << "f1"
                                                          << "Couldn't move \"Standup\". Try again." << true;
    // Names from outside are cut before the notice lays them out.
    const QString cut = QString(500, u'n') + u'\u2026';
    // 1 << 20 is 1048576 characters. The first 500 are kept and an ellipsis put after them, 501 in
    // all, around which the notice puts its own words.
    QTest::newRow("a folder name of a megabyte") << "f-long" << QString(1 << 20, u'n') << "Standup"
                                                 << "f-long" << QStringLiteral("Moved to ") + cut << false;
    QTest::newRow("a title of a megabyte")
        << ""
        << "" << QString(1 << 20, u'n') << "f1"
        << QStringLiteral("Couldn't move \"") + cut + QStringLiteral("\". Try again.") << true;
}

void TestLibraryModel::moveTellsWhatWasChosen()
{
    QFETCH(QString, folderId);
    QFETCH(QString, folderName);
    QFETCH(QString, title);
    QFETCH(QString, answerFolder);
    QFETCH(QString, toast);
    QFETCH(bool, isError);
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"))});
    loadAndWait();
    // The recording is listed first and then gone. Its title can no longer be looked up, so a
    // notice that names it must have got the title with the call.
    serveLibrary({});
    m_model->reload();
    QTRY_VERIFY(m_model->titleOf(QStringLiteral("r1")).isEmpty());
    QTRY_VERIFY(!m_model->isLoading());
    m_fake->answer("PATCH", QStringLiteral("/recordings/r1"),
        Reply::json(200,
            recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"), QStringLiteral("2024-05-01T10:00:00Z"),
                answerFolder)));
    // The folder's name and the title are handed over as they stood in the menu. Neither is known
    // to the list at this point.
    m_screen->actions()->move(QStringLiteral("r1"), folderId, folderName, title);
    QTRY_COMPARE(m_screen->notice()->toast(), toast);
    QCOMPARE(m_screen->notice()->toastIsError(), isError);
}

// A rename far down a long list while a reload of its first page is on its
// way, that reload answered before or after the rename's own: the renamed
// row keeps its new title and its place, and the later pages stay.
void TestLibraryModel::renameFarDownWhileTheFirstPageReloads_data()
{
    QTest::addColumn<bool>("earlierAnswersFirst");
    QTest::newRow("the earlier reload answers first") << true;
    QTest::newRow("the rename's reload answers first") << false;
}

void TestLibraryModel::renameFarDownWhileTheFirstPageReloads()
{
    QFETCH(bool, earlierAnswersFirst);
    const QDateTime newest(QDate(2024, 5, 1), QTime(11, 0), QTimeZone::utc());
    QStringList titles;
    for (int i = 0; i < 250; ++i)
        titles << QStringLiteral("Recording %1").arg(i);
    const auto json = [&](int i) {
        return recordingJson(
            QStringLiteral("r%1").arg(i), titles.at(i), newest.addSecs(-3600LL * i).toString(Qt::ISODate));
    };
    bool holdFirstPages = false;
    // Each object holds back one answer, in the order the requests came, and destroying it sends
    // that answer.
    std::vector<std::unique_ptr<QObject>> held;
    m_fake->route("GET", QStringLiteral("/recordings"), [&](const Request &r) {
        const int limit = r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt();
        const int offset = r.queryValue(QStringLiteral("offset")).value_or(QString()).toInt();
        QJsonArray items;
        for (int i = offset; i < std::min(offset + limit, int(titles.size())); ++i)
            items.append(json(i));
        Reply reply = Reply::json(200, page(items, titles.size()));
        // Only first pages are held, and only once the flag is set, so the opening load of all
        // three pages runs freely.
        if (offset == 0 && holdFirstPages) {
            held.push_back(std::make_unique<QObject>());
            reply.heldUntil(held.back().get());
        }
        return reply;
    });
    m_fake->route("PATCH", QStringLiteral("/recordings/r230"), [&](const Request &r) {
        // Changes the served title too. Any list made after this has the new one, as a real
        // service would.
        titles[230] = r.json().toObject().value(QStringLiteral("title")).toString();
        return Reply::json(200, json(230));
    });
    loadAndWait();
    m_model->loadMore();
    QTRY_COMPARE(m_model->count(), 200);
    QTRY_VERIFY(!m_model->isLoading());
    m_model->loadMore();
    QTRY_COMPARE(m_model->count(), 250);
    QTRY_VERIFY(!m_model->isLoading());

    holdFirstPages = true;
    m_model->reload();
    // The reload has to reach the service before the rename is sent. That makes the first held
    // answer the earlier reload's and the second the rename's own.
    QTRY_COMPARE(held.size(), size_t(1));
    m_screen->actions()->rename(QStringLiteral("r230"), QStringLiteral("Budget review"));
    QTRY_COMPARE(held.size(), size_t(2));
    // The new title shows from the answer to the rename itself, with both reloads still held back.
    QCOMPARE(m_model->titleOf(QStringLiteral("r230")), QStringLiteral("Budget review"));

    // Sends the two answers in the order the row asks for. Both cover only recordings 0 to 99, so
    // neither says anything of "r230"; a model that took them for the whole list would lose it, or
    // bring back the old title.
    held.at(earlierAnswersFirst ? 0 : 1).reset();
    held.at(earlierAnswersFirst ? 1 : 0).reset();
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(m_model->count(), 250);
    QCOMPARE(m_model->titleOf(QStringLiteral("r230")), QStringLiteral("Budget review"));
    QCOMPARE(ids(m_model->recordings()).indexOf(QStringLiteral("r230")), 230);
    QCOMPARE(m_model->titleOf(QStringLiteral("r249")), QStringLiteral("Recording 249"));
}

void TestLibraryModel::renameSendsTrimmedTitle()
{
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("Old"))});
    loadAndWait();
    m_fake->answer("PATCH", QStringLiteral("/recordings/r1"),
        Reply::json(200, recordingJson(QStringLiteral("r1"), QStringLiteral("New name"))));
    // The rename reloads the list, so the list has to have the new title by then, else the reload
    // would put the old one back.
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("New name"))});

    m_screen->actions()->rename(QStringLiteral("r1"), QStringLiteral("  New name \n"));
    QTRY_COMPARE(m_model->titleOf(QStringLiteral("r1")), QStringLiteral("New name"));
    QCOMPARE(requests("PATCH", "/recordings/r1").first().json().toObject(),
        (QJsonObject {{QStringLiteral("title"), QStringLiteral("New name")}}));
    QVERIFY(m_screen->notice()->toast().isEmpty());

    m_screen->actions()->rename(QStringLiteral("r1"), QStringLiteral(" \t\n"));
    // Time for a request to arrive, if the blank title had caused one.
    QTest::qWait(50);
    QCOMPARE(requests("PATCH", "/recordings/r1").size(), 1);
}

void TestLibraryModel::copyLinkCreatesOnceThenReuses()
{
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"))});
    loadAndWait();
    m_fake->answer("POST", QStringLiteral("/recordings/r1/share-link"),
        Reply::json(200,
            QJsonObject {{QStringLiteral("id"), QStringLiteral("r1")},
                {QStringLiteral("share_token"), QStringLiteral("tok1")}}));
    // From here on the list carries the token the link was made with.
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"), QStringLiteral("2024-05-01T10:00:00Z"),
        {}, QStringLiteral("tok1"))});
    const QString expected = QStringLiteral("http://127.0.0.1:%1/share/tok1").arg(m_fake->port());

    m_screen->actions()->copyLink(QStringLiteral("r1"));
    QTRY_COMPARE(m_screen->notice()->toast(), QStringLiteral("Public link copied"));
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QCOMPARE(requests("POST", "/recordings/r1/share-link").size(), 1);

    // Emptied so that the second copy has to write the link again to pass the check.
    QGuiApplication::clipboard()->clear();
    const qsizetype before = m_fake->requestCount();
    m_screen->actions()->copyLink(QStringLiteral("r1"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
    // No request of any kind: the token is already known, so the link is put together on this
    // side. A new link each time could also make the one already shared useless to look for in the
    // list.
    QCOMPARE(m_fake->requestCount(), before);
}

// Each notice schedules its own clearing, which nothing puts off: an error
// notice shown over a short one goes when the short one's time is up, and
// keeps its error mark after it has gone.
void TestLibraryModel::noticeGoesWhenTheFirstClearingComes()
{
    LibraryNotice *notice = m_screen->notice();
    // 300 ms for an ordinary notice and 30 s for an error. The gap is wide enough to tell which of
    // the two clearings took the error away.
    notice->setDurations(std::chrono::milliseconds(300), std::chrono::seconds(30));
    QElapsedTimer shown;
    shown.start();
    notice->showToast(QStringLiteral("Renamed"), false);
    notice->showToast(QStringLiteral("Couldn't move \"Standup\". Try again."), true);
    QCOMPARE(notice->toast(), QStringLiteral("Couldn't move \"Standup\". Try again."));
    QVERIFY(notice->toastIsError());
    QTRY_VERIFY_WITH_TIMEOUT(notice->toast().isEmpty(), 20000);
    // Gone before its own 30 s were up, so it was the first notice's clearing that took it.
    QVERIFY(shown.elapsed() < 30000);
    QVERIFY(notice->toastIsError());
}

// The headings move on with the same clock and on the same ticks as the
// rows' ages: past midnight, a recording of the evening before is no longer
// under "Today".
void TestLibraryModel::headingsFollowTheClockPastMidnight()
{
    QDateTime now(QDate(2024, 5, 1), QTime(23, 59, 0), QTimeZone::utc());
    // Reads the test's variable at each call, so changing that variable moves the time for
    // headings and ages alike.
    Format format([&] { return now; });
    format.setTickInterval(std::chrono::milliseconds(20));
    SingletonInstance<Format>::install(&format);
    // Runs on every way out, also when a check fails, because the installed pointer would
    // otherwise outlive the local object. It is declared after the format and before the screen,
    // so the screen goes first, then the installation, then the format.
    const auto uninstall = qScopeGuard([] { SingletonInstance<Format>::install(nullptr); });
    // A screen of its own, made once the clock is installed, instead of the one init() made
    // before.
    LibraryScreen screen;
    LibraryModel &model = *screen.list();
    model.setApi(m_client.get());
    model.setClock([&] { return format.now(); }, QTimeZone::utc());
    serveLibrary(
        {recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"), QStringLiteral("2024-05-01T23:30:00Z")),
            recordingJson(QStringLiteral("r2"), QStringLiteral("Retro"), QStringLiteral("2024-04-30T18:00:00Z"))});
    model.reload();
    QTRY_VERIFY(!model.isLoading());
    const auto section = [&](int row) {
        return model.rows()->data(model.rows()->index(row), RecordingListModel::SectionRole).toString();
    };
    QCOMPARE(model.rows()->rowCount(), 2);
    QCOMPARE(section(0), QStringLiteral("Today"));
    QCOMPARE(section(1), QStringLiteral("Yesterday"));

    // Ninety seconds later, but on the next day. Nothing is called on the model; the next tick, 20
    // ms away at most, has to bring the new headings.
    now = QDateTime(QDate(2024, 5, 2), QTime(0, 0, 30), QTimeZone::utc());
    QTRY_COMPARE(section(0), QStringLiteral("Yesterday"));
    // 30 April is two days back now and no longer yesterday, so it has moved on as well.
    QCOMPARE(section(1), QStringLiteral("This Week"));
    QCOMPARE(model.rows()->data(model.rows()->index(0), RecordingListModel::IdRole).toString(), QStringLiteral("r1"));
}

void TestLibraryModel::copyLinkFailureLeavesClipboard()
{
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("Standup"))});
    loadAndWait();
    m_fake->answer("POST", QStringLiteral("/recordings/r1/share-link"), Reply::drop());
    // Put there first, so that a clipboard emptied or overwritten by the failed attempt would be
    // seen.
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));

    m_screen->actions()->copyLink(QStringLiteral("r1"));
    QTRY_VERIFY(!m_screen->notice()->toast().isEmpty());
    QVERIFY(m_screen->notice()->toastIsError());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what the user copied"));
}

void TestLibraryModel::deleteClearsSelectionAtOnce()
{
    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("A")),
                     recordingJson(QStringLiteral("r2"), QStringLiteral("B"))},
        2);
    loadAndWait();
    m_model->setSelectedRecordingId(QStringLiteral("r1"));
    // The delay leaves time to look at the state between the press and the answer.
    m_fake->answer("DELETE", QStringLiteral("/recordings/r1"), Reply::empty(204).after(std::chrono::milliseconds(100)));

    m_screen->actions()->remove(QStringLiteral("r1"));
    QVERIFY(m_model->selectedRecordingId().isEmpty());
    // The selection goes at once, but the row waits for the service's word. Were it taken out
    // early, a refusal would have to put it back.
    QCOMPARE(m_model->count(), 2);
    QTRY_COMPARE(ids(m_model->recordings()), QStringList {QStringLiteral("r2")});
    // Counted down from 2 with the row, as no load has told the model a new total.
    QCOMPARE(m_model->total(), 1);

    // A refused deletion reloads, then names the recording.
    m_fake->answer("DELETE", QStringLiteral("/recordings/r2"),
        Reply::json(403, QJsonObject {{QStringLiteral("detail"), QStringLiteral("Not yours")}}));
    QSignalSpy errors(m_model, &LibraryModel::errorRaised);
    const qsizetype lists = requests("GET", "/recordings").size();
    m_screen->actions()->remove(QStringLiteral("r2"));
    QTRY_COMPARE(errors.count(), 1);
    // Exactly one load after the refusal, which sets the list right. By the time the error is
    // raised it has already been asked for.
    QCOMPARE(requests("GET", "/recordings").size(), lists + 1);
}

void TestLibraryModel::searchIndexFollowsLoadsAndDeletes()
{
    RecordingIndexSpy index;
    const auto &indexed = index.indexed;
    const auto &removed = index.removed;
    m_model->setSearchIndex(&index);
    loadAndWait(); // an empty library indexes nothing
    QVERIFY(indexed.isEmpty());

    serveLibrary({recordingJson(QStringLiteral("r1"), QStringLiteral("A"), QStringLiteral("2024-05-01T10:00:00Z"),
                      QStringLiteral("f1")),
        recordingJson(QStringLiteral("r2"), QStringLiteral("B"))});
    m_screen->folderList()->selectFolder(QStringLiteral("f1"));
    QTRY_VERIFY(!m_model->isLoading());
    // Only "r1", which lies in the chosen folder, although "r2" came in the same answer. What is
    // handed over are the recordings the list shows, in one call.
    QCOMPARE(indexed, QList<QStringList> {QStringList {QStringLiteral("r1")}});

    m_fake->answer("DELETE", QStringLiteral("/recordings/r1"), Reply::empty(204));
    m_screen->actions()->remove(QStringLiteral("r1"));
    // Follows the service's answer to the deletion, and names just the one id instead of handing
    // over the list again.
    QTRY_COMPARE(removed, QList<QStringList> {QStringList {QStringLiteral("r1")}});
}

// Only a listing of the whole library says what the account no longer has:
// not a first page, a search, a use case or a folder.
void TestLibraryModel::searchIndexKeepsOnlyWhatTheWholeLibraryLists()
{
    RecordingIndexSpy index;
    const auto &keptOnly = index.keptOnly;
    m_model->setSearchIndex(&index);
    servePagedLibrary(130, {}, {3});
    loadAndWait();
    QVERIFY(m_model->canLoadMore());
    // With 100 of 130 listed, the other 30 are merely not loaded yet. Telling the index to keep
    // only these would throw them out of the system's search.
    QVERIFY(keptOnly.isEmpty());

    m_model->loadMore();
    QTRY_VERIFY(!m_model->canLoadMore() && !m_model->isLoading());
    // Told once, when the last page is in, with all 130 ids and not just those of that page.
    QCOMPARE(keptOnly.size(), 1);
    QCOMPARE(keptOnly.constLast().size(), 130);
    QVERIFY(keptOnly.constLast().contains(QStringLiteral("r129")));

    m_model->setSearchText(QStringLiteral("Recording 12"));
    // "Recording 12" matches itself and 120 to 129, which makes 11. They fit on one page, so this
    // list is complete too, yet it is only a search.
    QTRY_COMPARE(m_model->total(), 11);
    m_model->setSearchText({});
    m_screen->folderList()->selectFolder(QStringLiteral("f1"));
    QTRY_VERIFY(!m_model->isLoading());
    // Goes as far as the folder can go, so that even its full listing is shown not to count as the
    // whole library.
    m_model->loadMore();
    QTRY_VERIFY(!m_model->isLoading() && !m_model->canLoadMore());
    QCOMPARE(keptOnly.size(), 1);
}

// The full GUI application is needed here because the tests for links use the clipboard.
QTEST_MAIN(TestLibraryModel)
#include "tst_librarymodel.moc"
