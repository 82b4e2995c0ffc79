// The recording page model against the fake service: loading, the status
// poll, content failures and the requests that change the recording.
#include "DetailTestSupport.h"

#include "detail/RecordingDetailModel.h"
#include "core/RecordingNotifications.h"
#include "core/RecordingSearchIndex.h"
#include "StallWatch.h"
#include "TestTime.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

// Lets a Reply be stored in a QVariant, which the test tables need for a column of that type. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(quillet::test::Reply)

namespace {

// A client with a token and the page model for recording r1. The model holds a plain pointer to
// the client and the client one to the network manager, so the declaration order matters:
// destruction runs backwards and takes the model first.
struct Fixture
{
    FakeService fake;
    QNetworkAccessManager nam;
    std::unique_ptr<APIClient> api;
    std::unique_ptr<RecordingDetailModel> model;

    Fixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        api = std::make_unique<APIClient>(fake.baseUrl(), QStringLiteral("tok"), &nam);
        model = std::make_unique<RecordingDetailModel>(QStringLiteral("r1"), api.get());
        // Short, so that a poll runs through several rounds within a test. Tests that need a poll
        // to stay pending set an hour instead.
        model->setPollInterval(5ms);
    }
    [[nodiscard]] QStringList calls() const { return callsOf(fake); }
    [[nodiscard]] qsizetype count(const QString &call) const { return countOf(fake, call); }
};

// Puts order, ids and done marks into one comparable list: an open a1 followed by a finished a2
// gives a1, a2+.
QStringList itemIds(const RecordingDetailModel &m)
{
    QStringList ids;
    for (const ActionItem &i : m.actionItems())
        ids << i.id + (i.done ? QStringLiteral("+") : QString());
    return ids;
}

// Notes the path instead of starting a program for it.
class OpenerSpy : public LocalFileOpener
{
public:
    void openFile(const QString &path) override { opened << path; }
    QStringList opened;
};

} // namespace

// Each test builds its own Fixture, so nothing passes from one test or table row to the next.
class DetailModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readyRecordingLoadsEverythingAtOnce();
    void contentRequestsLeaveTogether_data();
    void contentRequestsLeaveTogether();
    void listedReadyContentShowsOnlyForAReadyRecording_data();
    void listedReadyContentShowsOnlyForAReadyRecording();
    void statusDecidesContentAndPolling_data();
    void statusDecidesContentAndPolling();
    void loadFailureKeepsWhatWasShown_data();
    void loadFailureKeepsWhatWasShown();
    void pollFollowsProcessingToReady();
    void failedRecordingLoadsWithoutAFailureText();
    void pollEndsOnFailure_data();
    void pollEndsOnFailure();
    void pollEndsSilentlyAtItsLimit();
    void stopAndReloadReplaceThePoll();
    void contentFailures_data();
    void contentFailures();
    void rename_data();
    void rename();
    void toggleRollsBackByIdToTheValueBeforeTheTap();
    void deleteRollbacksRestoreOrderWithoutDuplicates();
    void addSendsTrimmedTextAndAppends();
    void retryProcessing();
    void ask();
    void calendarFileIsWrittenPrivatelyOffTheInterfaceThreadAndOpened();
    void deleteRecording();
};

// The plain course of a load: the recording first, then its address, transcript and summary, and
// no poll because the recording is ready.
void DetailModelTest::readyRecordingLoadsEverythingAtOnce()
{
    Fixture f;
    serveReadyRecording(f.fake);
    QVERIFY(f.model->isLoading()); // the page shows its spinner before the first load
    // Has to exist before the load, since it records only what is emitted after it was made.
    QSignalSpy status(f.model.get(), &RecordingDetailModel::statusChanged);
    QCoro::waitFor(f.model->load());

    QVERIFY(!f.model->isLoading());
    QCOMPARE(f.model->status(), quilletkit::RecordingStatus::ready);
    QCOMPARE(status.count(), 1);
    // The signal carries the status being left, not the new one; a model that has loaded nothing
    // counts as uploaded.
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("uploaded"));
    QCOMPARE(f.model->audioURLString(), QStringLiteral("http://127.0.0.1:9/a.m4a"));
    QVERIFY(f.model->transcript());
    QCOMPARE(f.model->summary()->shortSummary, QStringLiteral("We planned the launch."));
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+"}));
    QVERIFY(!f.model->isPolling());
    // Only the first request has a fixed place. The other three leave together and may arrive in
    // any order, so they are sorted before the comparison.
    QStringList content = f.calls().mid(1);
    content.sort();
    QCOMPARE(f.calls().value(0), QStringLiteral("GET /recordings/r1"));
    QCOMPARE(content,
        (QStringList {"GET /recordings/r1/audio-url", "GET /recordings/r1/summary", "GET /recordings/r1/transcript"}));
    QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer tok"));

    // A known address is not asked for again.
    QCoro::waitFor(f.model->loadContent());
    QCOMPARE(f.count("GET /recordings/r1/audio-url"), 1);
}

void DetailModelTest::contentRequestsLeaveTogether_data()
{
    // The columns are the status set with setListedStatus() before the load, the path that answers
    // late, and the requests that must have reached the service by the time that late answer is
    // applied.
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("slow");
    QTest::addColumn<QStringList>("sentBeforeItsAnswer");
    // The content of a ready recording does not wait for its playback address.
    QTest::newRow("address answers late")
        << ""
        << "/recordings/r1/audio-url" << QStringList {"GET /recordings/r1/summary", "GET /recordings/r1/transcript"};
    // Listed as ready, its content leaves with the recording's own request.
    QTest::newRow("listed ready, recording answers late")
        << "ready"
        << "/recordings/r1"
        << QStringList {"GET /recordings/r1/audio-url", "GET /recordings/r1/summary", "GET /recordings/r1/transcript"};
    // Listed otherwise, the content waits for the recording's status.
    QTest::newRow("listed processing, recording answers late") << "transcribing"
                                                               << "/recordings/r1" << QStringList {};
}

void DetailModelTest::contentRequestsLeaveTogether()
{
    QFETCH(QString, listed);
    QFETCH(QString, slow);
    QFETCH(QStringList, sentBeforeItsAnswer);
    Fixture f;
    serveReadyRecording(f.fake);
    // Setting a route replaces its answer, so the late one has to carry the same content as the
    // one from serveReadyRecording(); only its timing differs.
    const QJsonObject slowAnswer = slow == QLatin1String("/recordings/r1")
        ? recordingJson("r1", "ready")
        : QJsonObject {{"url", "http://127.0.0.1:9/a.m4a"}};
    // The delay gives the quick answers time to come in first, which is what makes the order
    // checked below meaningful.
    f.fake.answer("GET", slow, Reply::json(200, slowAnswer).after(std::chrono::milliseconds(within(600))));
    f.model->setListedStatus(listed);

    // What the service had been asked when the slow answer was applied, and
    // the order in which the page saw the answers.
    QStringList sent;
    QStringList seen;
    // The label is captured by copy because the returned handler lives on after note() has
    // returned. The list is captured by reference, as the handlers all append to the same one.
    const auto note = [&](const QString &what) { return [&seen, what] { seen << what; }; };
    connect(f.model.get(), &RecordingDetailModel::recordingChanged, note(QStringLiteral("recording")));
    connect(f.model.get(), &RecordingDetailModel::audioURLStringChanged, note(QStringLiteral("address")));
    connect(f.model.get(), &RecordingDetailModel::transcriptChanged, note(QStringLiteral("transcript")));
    connect(f.model.get(), &RecordingDetailModel::summaryChanged, note(QStringLiteral("summary")));
    // Picks the signal that tells when the late answer has been applied: the recording's or the
    // address's.
    const auto slowSignal = slow == QLatin1String("/recordings/r1") ? &RecordingDetailModel::recordingChanged
                                                                    : &RecordingDetailModel::audioURLStringChanged;
    connect(f.model.get(), slowSignal, [&] {
        // Only the first emission counts; a later one would also list requests sent after the late
        // answer.
        if (sent.isEmpty())
            sent = f.calls();
    });
    QCoro::waitFor(f.model->load());

    for (const QString &call : sentBeforeItsAnswer)
        QVERIFY2(sent.contains(call), qPrintable(call + QStringLiteral(" missing from ") + sent.join(u',')));
    // An empty column means the content had to wait, so nothing but the recording's own request
    // may be out.
    if (sentBeforeItsAnswer.isEmpty())
        QCOMPARE(sent, (QStringList {"GET /recordings/r1"}));
    // The page sees this order whatever the order of arrival. In the first row transcript and
    // summary are back before the address, in the second before the recording, and still they are
    // applied after it.
    QCOMPARE(seen, (QStringList {"recording", "address", "transcript", "summary"}));
    // Content asked for early must be used when the recording turns out ready, not requested a
    // second time by the normal course of the load.
    QCOMPARE(f.count("GET /recordings/r1/transcript"), 1);
    QCOMPARE(f.count("GET /recordings/r1/summary"), 1);
    QCOMPARE(f.count("GET /recordings/r1/audio-url"), 1);
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+"}));
    QVERIFY(f.model->contentLoadError().isEmpty());
    QVERIFY(!f.model->isLoading());
}

// The listed status said ready, but the recording's own answer says otherwise: it is being
// processed again or no longer found.
void DetailModelTest::listedReadyContentShowsOnlyForAReadyRecording_data()
{
    QTest::addColumn<Reply>("recording");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("polls");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("processing again") << Reply::json(200, recordingJson("r1", "summarizing")) << "summarizing"
                                      << "" << true << true;
    // Nothing was loaded, so the status stays at the uploaded that a new model starts with.
    QTest::newRow("not found") << Reply::error(404, "Recording not found") << "uploaded"
                               << "Recording not found" << false << false;
}

void DetailModelTest::listedReadyContentShowsOnlyForAReadyRecording()
{
    QFETCH(Reply, recording);
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(bool, polls);
    QFETCH(bool, loaded);
    Fixture f;
    // With an hour to the next request the poll stays pending: isPolling() can be read while no
    // status answer changes the page.
    f.model->setPollInterval(1h);
    serveReadyRecording(f.fake);
    // The recording answers last, so the early content is already back while it is still open
    // whether it may be shown.
    f.fake.answer("GET", "/recordings/r1", recording.after(std::chrono::milliseconds(within(300))));
    f.model->setListedStatus(QStringLiteral("ready"));
    QSignalSpy transcript(f.model.get(), &RecordingDetailModel::transcriptChanged);
    QSignalSpy summary(f.model.get(), &RecordingDetailModel::summaryChanged);
    QSignalSpy address(f.model.get(), &RecordingDetailModel::audioURLStringChanged);
    QCoro::waitFor(f.model->load());
    // Leaves time for an early answer that is still held to be applied by mistake after the load
    // has returned.
    QTest::qWait(30);

    // The answers asked for on the chance are dropped: the page is the one
    // a load without them would have shown.
    QCOMPARE(transcript.count(), 0);
    QCOMPARE(summary.count(), 0);
    QVERIFY(!f.model->transcript());
    QVERIFY(!f.model->summary());
    QVERIFY(f.model->actionItems().isEmpty());
    QCOMPARE(f.model->contentLoadError(), QString());
    QCOMPARE(f.model->statusText(), status);
    QCOMPARE(f.model->error(), error);
    QCOMPARE(f.model->isPolling(), polls);
    // The address belongs to a recording in any status, but only to one that loaded.
    QCOMPARE(f.model->hasRecording(), loaded);
    // For a recording that loaded, the address requested early is kept and announced once; for one
    // not found it is dropped like the rest.
    QCOMPARE(address.count(), loaded ? 1 : 0);
    QCOMPARE(f.model->hasAudioURL(), loaded);
}

void DetailModelTest::statusDecidesContentAndPolling_data()
{
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("polls");
    // A status word the model does not know is taken as uploaded and polled like any recording
    // still in progress.
    QTest::newRow("unknown word") << "paused"
                                  << "uploaded" << true;
    QTest::newRow("transcribing") << "transcribing"
                                  << "transcribing" << true;
    QTest::newRow("failed") << "failed"
                            << "failed" << false;
}

void DetailModelTest::statusDecidesContentAndPolling()
{
    QFETCH(QString, wire);
    QFETCH(QString, status);
    QFETCH(bool, polls);
    Fixture f;
    // Keeps the first status request out of the exact list of calls compared at the end.
    f.model->setPollInterval(1h);
    f.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", wire)));
    // A missing address is no load failure: the error text stays empty and the page just has no
    // address.
    f.fake.answer("GET", "/recordings/r1/audio-url", Reply::error(404, "No audio yet"));
    QCoro::waitFor(f.model->load());

    QCOMPARE(f.model->statusText(), status);
    QCOMPARE(f.model->isPolling(), polls);
    QCOMPARE(f.model->error(), QString()); // a recording that failed before loads without a message
    QVERIFY(!f.model->hasAudioURL());
    // The address is asked for in every status, the content only once ready.
    QCOMPARE(f.calls(), (QStringList {"GET /recordings/r1", "GET /recordings/r1/audio-url"}));
}

void DetailModelTest::loadFailureKeepsWhatWasShown_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("error body") << Reply::error(404, "Recording not found") << "Recording not found";
    // The body breaks off inside the object, so the answer arrives with status 200 but cannot be
    // decoded; its text differs from that of a lost connection.
    QTest::newRow("malformed") << Reply::raw(200, "{\"id\": 7", "application/json") << APIError::decoding().message();
    QTest::newRow("dropped") << Reply::drop() << APIError::network().message();
}

// Loads once with success and then again with a failing answer: the second load may add an error
// text but must not take away recording, summary or status.
void DetailModelTest::loadFailureKeepsWhatWasShown()
{
    QFETCH(Reply, reply);
    QFETCH(QString, error);
    Fixture f;
    serveReadyRecording(f.fake);
    QCoro::waitFor(f.model->load());
    f.fake.answer("GET", "/recordings/r1", reply);
    // Made after the first load, so it counts only the second: two changes, loading on and loading
    // off, which shows that the failure path ends the loading state too.
    QSignalSpy loading(f.model.get(), &RecordingDetailModel::isLoadingChanged);
    QCoro::waitFor(f.model->load());

    QCOMPARE(f.model->error(), error);
    QVERIFY(!f.model->isLoading());
    QCOMPARE(loading.count(), 2);
    QCOMPARE(f.model->recording()->title, QStringLiteral("Weekly sync"));
    QVERIFY(f.model->summary());
    QCOMPARE(f.model->statusText(), QStringLiteral("ready"));
}

void DetailModelTest::pollFollowsProcessingToReady()
{
    Fixture f;
    serveReadyRecording(f.fake);
    // Replaces the ready recording of the helper, so the load ends with a poll and without
    // content.
    f.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "queued")));
    // One-time answers are used up in the order they were added: still transcribing, a lost
    // connection, then ready. The loss in the middle must not end the poll.
    f.fake.answerOnce("GET", "/recordings/r1/status", Reply::json(200, statusJson("transcribing")));
    f.fake.answerOnce("GET", "/recordings/r1/status", Reply::drop());
    f.fake.answerOnce("GET", "/recordings/r1/status", Reply::json(200, statusJson("ready")));
    QCoro::waitFor(f.model->load());
    QVERIFY(f.model->isPolling());
    // The service would already hand out a transcript here, but a queued recording is not asked
    // for one.
    QVERIFY(!f.model->transcript());

    QTRY_VERIFY(!f.model->isPolling());
    QCOMPARE(f.model->statusText(), QStringLiteral("ready"));
    QVERIFY(f.model->transcript());
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+"}));
    // Ten poll intervals, long enough for a needless second round of content requests to show up
    // in the counts.
    QTest::qWait(50);
    QCOMPARE(f.count("GET /recordings/r1/transcript"), 1);
    QCOMPARE(f.count("GET /recordings/r1/summary"), 1);
    QVERIFY(f.count("GET /recordings/r1/status") >= 3); // the dropped one may be sent twice
}

// A recording that failed before the page opened loads with no failure
// text, whatever reason the service keeps with it; a failure met on the page
// is the text.
void DetailModelTest::failedRecordingLoadsWithoutAFailureText()
{
    Fixture f;
    f.model->setPollInterval(1h);
    f.fake.answer("GET", "/recordings/r1",
        Reply::json(
            200, recordingJson("r1", "failed", QJsonObject {{"error_message", "  The audio file was empty.\n"}})));
    f.fake.answer("GET", "/recordings/r1/audio-url", Reply::error(404, "No audio yet"));
    QCoro::waitFor(f.model->load());
    QCOMPARE(f.model->statusText(), QStringLiteral("failed"));
    QCOMPARE(f.model->error(), QString());

    f.fake.answer("POST", "/recordings/r1/process", Reply::error(503, "Processing is paused."));
    // The text shown comes from this refusal, not from the reason stored with the recording.
    QCoro::waitFor(f.model->retryProcessing());
    QCOMPARE(f.model->error(), QStringLiteral("Processing is paused."));
}

// Here the recording fails while the page is watching, unlike one that was already failed when it
// loaded, so the reason has to be shown.
void DetailModelTest::pollEndsOnFailure_data()
{
    QTest::addColumn<QJsonValue>("message");
    QTest::addColumn<QString>("error");
    QTest::newRow("service text") << QJsonValue("Audio was silent") << "Audio was silent";
    // Without a reason from the service a general text takes its place, so the page does not fail
    // silently.
    QTest::newRow("no text") << QJsonValue(QJsonValue::Null) << "Processing failed.";
}

void DetailModelTest::pollEndsOnFailure()
{
    QFETCH(QJsonValue, message);
    QFETCH(QString, error);
    Fixture f;
    f.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "transcribing")));
    f.fake.answer("GET", "/recordings/r1/audio-url", Reply::json(200, QJsonObject {{"url", "https://cdn.example/a"}}));
    f.fake.answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("failed", {{"error_message", message}})));
    QCoro::waitFor(f.model->load());
    QTRY_VERIFY(!f.model->isPolling());
    QCOMPARE(f.model->statusText(), QStringLiteral("failed"));
    QCOMPARE(f.model->error(), error);
    // Six poll intervals: a poll that did not stop at the failure would have sent more than the
    // one request allowed below.
    QTest::qWait(30);
    QCOMPARE(f.count("GET /recordings/r1/status"), 1);
    QCOMPARE(f.count("GET /recordings/r1/transcript"), 0);
}

void DetailModelTest::pollEndsSilentlyAtItsLimit()
{
    Fixture f;
    // Failed requests count towards the limit as well: the 500 is the first, three answers of
    // summarizing make four, and then the poll gives up.
    f.model->setPollLimit(4);
    f.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "queued")));
    f.fake.answerOnce("GET", "/recordings/r1/status", Reply::error(500, "Busy"));
    f.fake.answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("summarizing")));
    QCoro::waitFor(f.model->load());
    QTRY_VERIFY(!f.model->isPolling());
    QTest::qWait(30);
    QCOMPARE(f.count("GET /recordings/r1/status"), 4);
    // The page keeps the last status it heard and shows no error, although the recording never
    // became ready.
    QCOMPARE(f.model->statusText(), QStringLiteral("summarizing"));
    QCOMPARE(f.model->error(), QString());
}

void DetailModelTest::stopAndReloadReplaceThePoll()
{
    Fixture f;
    f.model->setPollInterval(20ms);
    f.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "queued")));
    f.fake.answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("queued")));
    QCoro::waitFor(f.model->load());
    QTRY_VERIFY(f.count("GET /recordings/r1/status") >= 1);

    // A second load replaces the running poll: still one request per interval.
    QCoro::waitFor(f.model->load());
    const qsizetype before = f.count("GET /recordings/r1/status");
    // At one request each 20 ms a single poll sends about five in 110 ms, and six allows for one
    // at the edge. Two polls side by side would send about ten.
    QTest::qWait(110);
    const qsizetype during = f.count("GET /recordings/r1/status") - before;
    QVERIFY2(during <= 6, qPrintable(QString::number(during)));

    f.model->stopPolling();
    // A request already under way when the poll was stopped may still arrive; it has to be counted
    // before the number is taken as final.
    QTest::qWait(30);
    const qsizetype stopped = f.count("GET /recordings/r1/status");
    // Four intervals without a new request show that the poll has really ended.
    QTest::qWait(80);
    QCOMPARE(f.count("GET /recordings/r1/status"), stopped);
}

// A content failure is reported only when the page has nothing earlier to show in its place; over
// content from a previous load it stays silent.
void DetailModelTest::contentFailures_data()
{
    QTest::addColumn<bool>("earlierContent");
    QTest::addColumn<bool>("transcriptFails");
    QTest::addColumn<bool>("summaryFails");
    QTest::addColumn<bool>("reported");
    QTest::newRow("first transcript fails") << false << true << false << true;
    QTest::newRow("first summary fails") << false << false << true << true;
    QTest::newRow("transcript fails over an earlier one") << true << true << false << false;
    QTest::newRow("both fail over earlier ones") << true << true << true << false;
    QTest::newRow("both load") << false << false << false << false;
}

void DetailModelTest::contentFailures()
{
    QFETCH(bool, earlierContent);
    QFETCH(bool, transcriptFails);
    QFETCH(bool, summaryFails);
    QFETCH(bool, reported);
    Fixture f;
    serveReadyRecording(f.fake);
    if (earlierContent) {
        QCoro::waitFor(f.model->load());
        f.model->toggleActionItem(QStringLiteral("a1"));
        QTRY_COMPARE(f.count("PATCH /recordings/r1/action-items/a1"), 1);
    }
    if (transcriptFails)
        f.fake.answer("GET", "/recordings/r1/transcript", Reply::error(500, "down"));
    // An empty object is valid JSON with status 200 but lacks the fields of a summary, so this
    // failure comes from decoding and not from the service.
    if (summaryFails)
        f.fake.answer("GET", "/recordings/r1/summary", Reply::raw(200, "{}", "application/json"));
    f.fake.answer("PATCH", "/recordings/r1/action-items/a1", Reply::json(200, itemJson("a1", true)));
    QCoro::waitFor(f.model->load());

    QCOMPARE(f.model->contentLoadError().isEmpty(), !reported);
    if (reported)
        QVERIFY(f.model->contentLoadError().startsWith(QStringLiteral("This recording finished processing")));
    // A failed request leaves the earlier transcript in place, so the value is missing only when
    // the very first one fails.
    QCOMPARE(f.model->transcript().has_value(), earlierContent || !transcriptFails);
    // A summary that arrives replaces local changes to the action items.
    if (!summaryFails)
        QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+"}));
}

void DetailModelTest::rename_data()
{
    // The columns separate whether a request goes out from whether rename() reports success: a
    // refused title is sent but gives false.
    QTest::addColumn<QString>("draft");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error");
    const Reply renamed = Reply::json(200, recordingJson("r1", "ready", {{"title", "Planning"}}));
    // A draft that is empty or equal to the current title after trimming sends nothing. That gives
    // false like a failure, but without an error text.
    QTest::newRow("same title") << "Weekly sync" << renamed << false << false << "";
    QTest::newRow("same title with spaces") << "  Weekly sync \n" << renamed << false << false << "";
    QTest::newRow("blank") << " \n\t" << renamed << false << false << "";
    QTest::newRow("new title") << "  Planning " << renamed << true << true << "";
    QTest::newRow("refused") << "Planning" << Reply::error(422, "Title too long") << true << false << "Title too long";
    QTest::newRow("dropped") << "Planning" << Reply::drop() << true << false << APIError::network().message();
}

void DetailModelTest::rename()
{
    QFETCH(QString, draft);
    QFETCH(Reply, reply);
    QFETCH(bool, sent);
    QFETCH(bool, result);
    QFETCH(QString, error);
    Fixture f;
    serveReadyRecording(f.fake);
    QCoro::waitFor(f.model->load());
    f.fake.answer("PATCH", "/recordings/r1", reply);
    // Drops the requests of the load, so that the first one left is the rename.
    f.fake.clearRequests();

    QCOMPARE(QCoro::waitFor(f.model->rename(draft)), result);
    QCOMPARE(f.count("PATCH /recordings/r1") > 0, sent);
    // The body carries the trimmed title and no other field.
    if (sent)
        QCOMPARE(f.fake.requests().first().json(), QJsonValue(QJsonObject {{"title", "Planning"}}));
    QCOMPARE(f.model->error(), error);
    // The title changes only when the service accepts it; after a refusal or a lost connection the
    // page shows the old one.
    QCOMPARE(f.model->recording()->title, result ? QStringLiteral("Planning") : QStringLiteral("Weekly sync"));
    QCOMPARE(f.model->statusText(), QStringLiteral("ready"));
}

// Two quick taps whose answers arrive in the wrong order. The first tap takes a1 from open to
// done, the second back to open. When the first is refused late, a1 must return to its value
// before that tap, open; a rollback that merely flipped the current value would leave it done.
void DetailModelTest::toggleRollsBackByIdToTheValueBeforeTheTap()
{
    Fixture f;
    serveReadyRecording(f.fake);
    QCoro::waitFor(f.model->load());
    // The first request is refused late, after the second was accepted.
    f.fake.answerOnce("PATCH", "/recordings/r1/action-items/a1", Reply::error(500, "no").after(60ms));
    f.fake.answerOnce("PATCH", "/recordings/r1/action-items/a1", Reply::json(200, itemJson("a1", false)));
    f.model->toggleActionItem(QStringLiteral("a1"));
    // The change shows before the service has answered, which is why a refusal needs a rollback at
    // all.
    QCOMPARE(itemIds(*f.model), (QStringList {"a1+", "a2+"})); // at once
    f.model->toggleActionItem(QStringLiteral("a1"));
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+"}));
    QTRY_COMPARE(f.count("PATCH /recordings/r1/action-items/a1"), 2);
    // Twice the delay of the refusal, so its rollback has taken place before the items are
    // compared.
    QTest::qWait(120);
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+"}));
    const QList<Request> &r = f.fake.requests();
    // Each request names the value wanted, true and then false, and not just a change, so its
    // meaning does not depend on what the service holds.
    QCOMPARE(r.at(r.size() - 2).json(), QJsonValue(QJsonObject {{"done", true}}));
    QCOMPARE(r.last().json(), QJsonValue(QJsonObject {{"done", false}}));

    // An unknown id does nothing.
    f.model->toggleActionItem(QStringLiteral("zz"));
    QTest::qWait(20);
    QCOMPARE(f.count("PATCH /recordings/r1/action-items/zz"), 0);
}

void DetailModelTest::deleteRollbacksRestoreOrderWithoutDuplicates()
{
    Fixture f;
    serveReadyRecording(f.fake);
    f.fake.answer("GET", "/recordings/r1/summary",
        Reply::json(200, summaryJson({itemJson("a1"), itemJson("a2"), itemJson("a3")})));
    QCoro::waitFor(f.model->load());

    // The refusal for a3 is held back so that a1, deleted later, returns first. The list grows
    // from a2 to a1, a2 and then to a1, a2, a3: each item has to find its old place, not the end
    // of whatever list there is.
    f.fake.answer("DELETE", "/recordings/r1/action-items/a3", Reply::error(500, "no").after(40ms));
    f.fake.answer("DELETE", "/recordings/r1/action-items/a1", Reply::error(500, "no"));
    f.model->deleteActionItem(QStringLiteral("a3"));
    f.model->deleteActionItem(QStringLiteral("a1"));
    // Both items are gone at once, before either answer has arrived.
    QCOMPARE(itemIds(*f.model), QStringList {"a2"});
    QTRY_COMPARE(itemIds(*f.model), (QStringList {"a1", "a2", "a3"}));

    // A refusal after a reload that brought the item back adds nothing.
    f.fake.answer("DELETE", "/recordings/r1/action-items/a2", Reply::error(500, "no").after(80ms));
    f.model->deleteActionItem(QStringLiteral("a2"));
    // The service still lists a2 in its summary, so this reload brings it back while the refusal
    // is still outstanding. The rollback then has to notice that the id is present.
    QCoro::waitFor(f.model->loadContent());
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2", "a3"}));
    // Longer than the 80 ms of the refusal, so that a duplicate would have appeared by now.
    QTest::qWait(120);
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2", "a3"}));
}

void DetailModelTest::addSendsTrimmedTextAndAppends()
{
    Fixture f;
    serveReadyRecording(f.fake);
    QCoro::waitFor(f.model->load());
    // Text that is blank after trimming gives false without a request.
    QVERIFY(!QCoro::waitFor(f.model->addActionItem(QStringLiteral(" \n "))));
    QCOMPARE(f.count("POST /recordings/r1/action-items"), 0);

    f.fake.answerOnce("POST", "/recordings/r1/action-items", Reply::json(201, itemJson("a9")));
    // Unlike toggling and deleting, adding waits for the service: the new item is the one from the
    // answer, whose id a9 the page could not have known.
    QVERIFY(QCoro::waitFor(f.model->addActionItem(QStringLiteral("  Send notes\n"))));
    QCOMPARE(f.fake.lastRequest().json(), QJsonValue(QJsonObject {{"text", "Send notes"}}));
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+", "a9"}));

    f.fake.answerOnce("POST", "/recordings/r1/action-items", Reply::error(500, "no"));
    QVERIFY(!QCoro::waitFor(f.model->addActionItem(QStringLiteral("Again"))));
    QCOMPARE(itemIds(*f.model), (QStringList {"a1", "a2+", "a9"}));
    // A refused addition is told only by the false result; the error text of the page is left
    // alone.
    QCOMPARE(f.model->error(), QString());
}

void DetailModelTest::retryProcessing()
{
    Fixture f;
    f.model->setPollInterval(1h);
    f.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "failed")));
    QCoro::waitFor(f.model->load());

    // A refusal shows the service's text and leaves everything else as it was: still failed, no
    // poll.
    f.fake.answerOnce("POST", "/recordings/r1/process", Reply::error(409, "Already processing"));
    QCoro::waitFor(f.model->retryProcessing());
    QCOMPARE(f.model->error(), QStringLiteral("Already processing"));
    QCOMPARE(f.model->statusText(), QStringLiteral("failed"));
    QVERIFY(!f.model->isPolling());

    // The answer still says failed, yet the page must show queued and start polling. Taking the
    // status from this answer would leave the recording looking failed right after an accepted
    // retry.
    f.fake.answerOnce("POST", "/recordings/r1/process", Reply::json(200, recordingJson("r1", "failed")));
    QCoro::waitFor(f.model->retryProcessing());
    QCOMPARE(f.model->statusText(), QStringLiteral("queued"));
    // The text of the earlier refusal is cleared by the retry that worked.
    QCOMPARE(f.model->error(), QString());
    QVERIFY(f.model->isPolling());
    QCOMPARE(f.fake.lastRequest().bodySize, 0);
}

void DetailModelTest::ask()
{
    Fixture f;
    // The two blank checks differ: canAsk() ignores spaces and tabs but counts a line break as
    // text, while ask() also drops line breaks before it decides whether to send.
    f.model->setQuestion(QStringLiteral(" \t"));
    QVERIFY(!f.model->canAsk());
    // Line breaks enable the button, yet nothing is sent.
    f.model->setQuestion(QStringLiteral(" \t\n"));
    QVERIFY(f.model->canAsk());
    QCoro::waitFor(f.model->ask());
    QCOMPARE(f.fake.requestCount(), 0);

    f.fake.answerOnce("POST", "/recordings/r1/ask", Reply::error(503, "Ask is resting"));
    // The spaces and the line break around the question are left out of the request but stay in
    // the field, as the check of question() at the end shows.
    f.model->setQuestion(QStringLiteral("  What did we decide?\n"));
    QVERIFY(f.model->canAsk());
    QCoro::waitFor(f.model->ask());
    QCOMPARE(f.model->askError(), QStringLiteral("Ask is resting"));
    QCOMPARE(f.fake.lastRequest().json(), QJsonValue(QJsonObject {{"question", "What did we decide?"}}));

    // A new question clears the error before it is sent.
    f.fake.answerOnce("POST", "/recordings/r1/ask",
        Reply::json(200, QJsonObject {{"answer", "Ship Friday."}, {"found", true}, {"citations", QJsonArray {}}})
            .after(50ms));
    // Counts one full round: asking on, asking off.
    QSignalSpy asking(f.model.get(), &RecordingDetailModel::isAskingChanged);
    // Returns without waiting, so the lines below see the state while the answer is still 50 ms
    // away. A second question cannot be asked until it is in.
    f.model->askLater();
    QVERIFY(f.model->isAsking());
    QVERIFY(!f.model->canAsk());
    QCOMPARE(f.model->askError(), QString());
    QTRY_VERIFY(!f.model->isAsking());
    QCOMPARE(f.model->answer()->answer, QStringLiteral("Ship Friday."));
    QCOMPARE(f.model->question(), QStringLiteral("  What did we decide?\n"));
    QCOMPARE(asking.count(), 2);
}

void DetailModelTest::calendarFileIsWrittenPrivatelyOffTheInterfaceThreadAndOpened()
{
    Fixture f;
    QTemporaryDir dir;
    OpenerSpy opener;
    f.model->setFileOpener(&opener);
    // This folder does not exist yet; the model has to create it before it writes.
    f.model->setCalendarDirectory(dir.filePath(QStringLiteral("cal")));
    f.fake.answerOnce("GET", "/recordings/r1/calendar.ics", Reply::raw(200, "BEGIN:VCALENDAR\r\nONE", "text/calendar"));
    f.fake.answerOnce("GET", "/recordings/r1/calendar.ics", Reply::raw(200, "TWO", "text/calendar"));
    // A writer that takes its time makes the thread visible: if it ran on the interface thread,
    // the event loop would stall for as long as the writing takes.
    f.model->setFileWriter(test::slowFileWriter());
    const double stall = test::longestStallWhile([&] { QCoro::waitFor(f.model->openCalendarReminders()); });
    QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    // An empty writer puts the model back to its own way of writing, which the second call uses.
    f.model->setFileWriter({});
    QCoro::waitFor(f.model->openCalendarReminders());

    const QString path = dir.filePath(QStringLiteral("cal/Quillet-reminders.ics"));
    // Both calls use one file name, so the second replaces the first. Its content is shorter, so
    // leftovers of the old text would show in the comparison below.
    QCOMPARE(opener.opened, (QStringList {path, path}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("TWO"));
    QCOMPARE(f.model->error(), QString());

    // A refused request and a folder that cannot be made both report.
    f.fake.answerOnce("GET", "/recordings/r1/calendar.ics", Reply::error(404, "No dates"));
    QCoro::waitFor(f.model->openCalendarReminders());
    QCOMPARE(f.model->error(), QStringLiteral("No dates"));
    // Besides keeping the warning out of the log, this demands it: Qt Test fails the test if the
    // message does not come.
    QTest::ignoreMessage(QtWarningMsg, "writing the calendar file failed");
    // The path names the file written above, and no folder can be made below a file.
    f.model->setCalendarDirectory(path + QStringLiteral("/inside-a-file"));
    f.fake.answerOnce("GET", "/recordings/r1/calendar.ics", Reply::raw(200, "THREE", "text/calendar"));
    QCoro::waitFor(f.model->openCalendarReminders());
    QCOMPARE(f.model->error(), QStringLiteral("Couldn't prepare the calendar file."));
    // Still the two from before: after a failure nothing is opened, not even the file left by an
    // earlier success.
    QCOMPARE(opener.opened.size(), 2);
}

// A failed deletion is thrown to the caller and not put into error(), and the recording leaves the
// search index only after the service has confirmed.
void DetailModelTest::deleteRecording()
{
    Fixture f;
    SearchIndexSpy index;
    f.model->setSearchIndex(&index);
    f.fake.answerOnce("DELETE", "/recordings/r1", Reply::error(500, "Storage is busy"));
    // waitFor cannot carry an exception out, so the failure is caught inside.
    const auto failure = [](RecordingDetailModel *m) -> QCoro::Task<QString> {
        // Turns the outcome into a value that waitFor() can return: the message of the failure, or
        // an empty string for success. The model comes in as a parameter because a coroutine keeps
        // copies of its parameters, whereas captures would live in the lambda object.
        try {
            co_await m->deleteRecording();
        } catch (const APIError &e) {
            co_return e.message();
        }
        co_return QString();
    };
    QCOMPARE(QCoro::waitFor(failure(f.model.get())), QStringLiteral("Storage is busy"));
    // The recording still exists on the service, so it has to stay findable.
    QVERIFY(index.removed.isEmpty());
    QCOMPARE(f.model->error(), QString());

    f.fake.answerOnce("DELETE", "/recordings/r1", Reply::empty(204));
    QCOMPARE(QCoro::waitFor(failure(f.model.get())), QString());
    // Exactly one removal: the refused attempt before has left no trace in the index.
    QCOMPARE(index.removed, QStringList {"r1"});
}

// Runs on a QCoreApplication: the event loop that network and timers need, without a display.
QTEST_GUILESS_MAIN(DetailModelTest)
#include "tst_detailmodel.moc"
