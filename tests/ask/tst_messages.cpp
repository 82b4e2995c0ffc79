// The direct-messages model against the fake service: threads, the open
// conversation and its polling, sending, and answers for a thread left behind.
#include "AskTestSupport.h"
#include "../app/AppTestSupport.h"

#include "ask/MessagesModel.h"

#include "TestTime.h"

#include <QCoroTask>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

QJsonArray twoThreads()
{
    return {dmThreadJson("t1", {"u1", "u2"}, {{"u1", "Ada"}, {"u2", "Grace"}}),
        dmThreadJson("t2", {"u1", "u3"}, {{"u1", "Ada"}, {"u3", QJsonValue::Null}})};
}

QStringList bodies(const MessagesModel &m)
{
    QStringList out;
    for (const DmMessage &msg : m.messages())
        out << msg.body;
    return out;
}

struct Fixture : ClientFixture
{
    MessagesModel model;
    Fixture()
    {
        fake.answer("GET", "/dms", Reply::json(200, twoThreads()));
        fake.answer("GET", "/dms/t1/messages", Reply::json(200, QJsonArray {dmMessageJson("m1", "t1", "u2", "Hi")}));
        fake.answer("GET", "/dms/t2/messages", Reply::json(200, QJsonArray {dmMessageJson("m2", "t2", "u3", "Yo")}));
        model.setApi(api.get());
        model.setCurrentUserId(QStringLiteral("u1"));
        model.setPollInterval(30ms);
        QCoro::waitFor(model.load());
    }
    int fetchesOf(const QByteArray &thread) const
    {
        int n = 0;
        for (const Request &r : fake.requests())
            n += r.apiPath() == "/dms/" + thread + "/messages" && r.method == "GET";
        return n;
    }
};

} // namespace

class MessagesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startTakesTheSignedInUser();
    void failedListKeepsTheThreads();
    void titlesAndOwnMessages_data();
    void titlesAndOwnMessages();
    void selectionFetchesThenPolls();
    void choosingTheOpenThreadChangesNothing();
    void openThreadsRowFollowsItsConversation();
    void failedPollKeepsTheMessagesUntilTheNextOne();
    void stopPollingEndsFetches();
    void fetchByHandDuringAHungPollKeepsPolling();
    void lateAnswerForALeftThreadIsDropped();
    void send_data();
    void send();
    void failedSendKeepsTheText();
    void secondSendWhileSendingDoesNothing();
    void textTypedWhileSendingStays();
    void sentAfterLeavingTheThreadIsNotShownThere();
    void nothingWithoutAClient();
    void longThreadLoadsAndPollsInFlatMemory();
};

void MessagesTest::startTakesTheSignedInUser()
{
    SessionFixture s;
    s.signInThroughRestore();
    s.fake.answer("GET", "/dms", Reply::json(200, twoThreads()));
    MessagesModel model;
    model.setAppState(s.state.get());
    QCoro::waitFor(model.start());
    QCOMPARE(model.currentUserId(), QStringLiteral("u1"));
    QCOMPARE(model.threads().size(), 2);
    QCOMPARE(s.fake.lastRequest().header("Authorization"), QByteArray("Bearer stored"));
    // Starting selects nothing and polls nothing.
    QVERIFY(!model.selectedThread());
    QVERIFY(!model.polling());
}

void MessagesTest::failedListKeepsTheThreads()
{
    Fixture f;
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.fake.answer("GET", "/dms", Reply::raw(200, "{\"not\": \"a list\"}", "application/json"));
    QCoro::waitFor(f.model.load());
    QCOMPARE(f.model.threads().size(), 2);
    QCOMPARE(f.model.loadError(), APIError::decoding().message());
    QVERIFY(!f.model.loading());
    // The open conversation stays.
    QCOMPARE(f.model.selectedThreadId(), QStringLiteral("t1"));
    QCOMPARE(bodies(f.model), QStringList {"Hi"});
}

void MessagesTest::titlesAndOwnMessages_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("title1");
    QTest::addColumn<QString>("title2");
    QTest::addColumn<bool>("ownFromU1");
    QTest::newRow("signed in") << "u1"
                               << "Grace"
                               << "Team member" << true;
    QTest::newRow("no user id") << ""
                                << "Ada"
                                << "Ada" << false;
}

void MessagesTest::titlesAndOwnMessages()
{
    QFETCH(QString, user);
    QFETCH(QString, title1);
    QFETCH(QString, title2);
    QFETCH(bool, ownFromU1);
    Fixture f;
    f.model.setCurrentUserId(user.isEmpty() ? std::nullopt : std::optional<QString>(user));
    QCOMPARE(f.model.threadTitle(f.model.qmlThreads().at(0)), title1);
    QCOMPARE(f.model.threadTitle(f.model.qmlThreads().at(1)), title2);
    DmMessage mine;
    mine.senderId = QStringLiteral("u1");
    QCOMPARE(f.model.isOwn(QVariant::fromValue(mine)), ownFromU1);
    QCOMPARE(f.model.isOwn(QVariant::fromValue(QStringLiteral("u1"))), false);
}

void MessagesTest::selectionFetchesThenPolls()
{
    Fixture f;
    QSignalSpy messages(&f.model, &MessagesModel::messagesChanged);
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    QCOMPARE(f.model.selectedTitle(), QStringLiteral("Grace"));
    QCOMPARE(bodies(f.model), QStringList {"Hi"});
    QVERIFY(f.model.polling());
    f.fake.answer("GET", "/dms/t1/messages",
        Reply::json(
            200, QJsonArray {dmMessageJson("m1", "t1", "u2", "Hi"), dmMessageJson("m3", "t1", "u2", "There?")}));
    QTRY_COMPARE(bodies(f.model), (QStringList {"Hi", "There?"}));
    QTRY_VERIFY(f.fetchesOf("t1") >= 4);

    // Picking another thread moves the polling there; unknown ids change nothing.
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t2")));
    QCoro::waitFor(f.model.selectThread(QStringLiteral("nope")));
    QCoro::waitFor(f.model.selectThread(QString()));
    QCOMPARE(f.model.selectedThreadId(), QStringLiteral("t2"));
    const int t1Fetches = f.fetchesOf("t1");
    QTRY_VERIFY(f.fetchesOf("t2") >= 3);
    QVERIFY(f.fetchesOf("t1") <= t1Fetches + 1); // at most one poll already on its way
    QCOMPARE(bodies(f.model), QStringList {"Yo"});
}

// Choosing the thread that is already open fetches nothing and changes
// nothing: not while it is followed, nor once the screen has stopped following
// it (hidden and shown again).
void MessagesTest::choosingTheOpenThreadChangesNothing()
{
    Fixture f;
    f.model.setPollInterval(1h);
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    QCOMPARE(f.fetchesOf("t1"), 1);
    QSignalSpy selection(&f.model, &MessagesModel::selectedThreadChanged);
    QSignalSpy polling(&f.model, &MessagesModel::pollingChanged);
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.model.stopPolling();
    polling.clear();
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    QCOMPARE(f.fetchesOf("t1"), 1);
    QCOMPARE(selection.size(), 0);
    QCOMPARE(polling.size(), 0);
    QVERIFY(!f.model.polling());
    QCOMPARE(bodies(f.model), QStringList {"Hi"});
}

// The list is fetched as the screen shows, the open conversation every few
// seconds: the open thread's row shows the conversation's last message, also
// after the list comes again with an older one. Other rows keep theirs.
void MessagesTest::openThreadsRowFollowsItsConversation()
{
    Fixture f;
    const auto preview = [&](qsizetype row) {
        const auto &last = f.model.threads().at(row).lastMessage;
        return last ? last->body : QString();
    };
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    QCOMPARE(preview(0), QStringLiteral("Hi"));
    QSignalSpy threads(&f.model, &MessagesModel::threadsChanged);
    f.fake.answer("GET", "/dms/t1/messages",
        Reply::json(
            200, QJsonArray {dmMessageJson("m1", "t1", "u2", "Hi"), dmMessageJson("m3", "t1", "u2", "There?")}));
    QTRY_COMPARE(preview(0), QStringLiteral("There?"));
    QVERIFY(threads.count() >= 1);
    QCOMPARE(preview(1), QString());

    // A polled answer that changes nothing changes no row.
    threads.clear();
    const int fetches = f.fetchesOf("t1");
    QTRY_VERIFY(f.fetchesOf("t1") >= fetches + 2);
    QCOMPARE(threads.count(), 0);

    // The list again, with the service's older word on the open thread.
    QJsonArray listed = twoThreads();
    QJsonObject first = listed.at(0).toObject();
    first.insert(QStringLiteral("last_message"), dmMessageJson("m1", "t1", "u2", "Hi"));
    listed.replace(0, first);
    f.fake.answer("GET", "/dms", Reply::json(200, listed));
    QCoro::waitFor(f.model.load());
    QCOMPARE(preview(0), QStringLiteral("There?"));

    // Another thread opened: the row of the one left keeps what it last showed.
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t2")));
    QCOMPARE(preview(1), QStringLiteral("Yo"));
    QCOMPARE(preview(0), QStringLiteral("There?"));
}

void MessagesTest::failedPollKeepsTheMessagesUntilTheNextOne()
{
    Fixture f;
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.fake.answerOnce("GET", "/dms/t1/messages", Reply::error(500, "Boom"));
    QSignalSpy failed(&f.model, &MessagesModel::messagesLoadErrorChanged);
    QVERIFY(failed.wait());
    QCOMPARE(f.model.messagesLoadError(), QStringLiteral("Boom"));
    QCOMPARE(bodies(f.model), QStringList {"Hi"});
    // The next poll that succeeds clears the failure.
    QVERIFY(failed.wait());
    QVERIFY(f.model.messagesLoadError().isEmpty());
    QCOMPARE(bodies(f.model), QStringList {"Hi"});
}

void MessagesTest::stopPollingEndsFetches()
{
    Fixture f;
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    QTRY_VERIFY(f.fetchesOf("t1") >= 2);
    f.model.stopPolling();
    QVERIFY(!f.model.polling());
    // A fetch already on its way may finish; then nothing is under way, and
    // a fetch by hand, a few polls' time later, is the only one since.
    // Counted where requests begin: on a busy machine the fake may read the
    // one the stop ended only later.
    const auto settled = [] { return HttpTransfer::exchangesBegun() == HttpTransfer::exchangesEnded(); };
    QTRY_VERIFY(settled());
    const quint64 begun = HttpTransfer::exchangesBegun();
    const int fetches = f.fetchesOf("t1");
    QCoro::waitFor(f.model.loadMessages());
    QTRY_VERIFY(settled());
    QCOMPARE(HttpTransfer::exchangesBegun(), begun + 1);
    QVERIFY(f.fetchesOf("t1") > fetches);
    QVERIFY(!f.model.polling());
}

void MessagesTest::fetchByHandDuringAHungPollKeepsPolling()
{
    // "Try again" pressed while a poll hangs: its answer is shown, the poll
    // it overtook is dropped whenever it ends, and polling goes on meanwhile.
    Fixture f;
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    const int fetches = f.fetchesOf("t1");
    f.fake.answerOnce("GET", "/dms/t1/messages", Reply::stall());
    QTRY_COMPARE(f.fetchesOf("t1"), fetches + 1);
    f.fake.answer("GET", "/dms/t1/messages",
        Reply::json(200, QJsonArray {dmMessageJson("m1", "t1", "u2", "Hi"), dmMessageJson("m3", "t1", "u2", "Now?")}));
    QCoro::waitFor(f.model.loadMessages());
    QCOMPARE(bodies(f.model), (QStringList {"Hi", "Now?"}));
    f.fake.answer("GET", "/dms/t1/messages",
        Reply::json(200,
            QJsonArray {dmMessageJson("m1", "t1", "u2", "Hi"), dmMessageJson("m3", "t1", "u2", "Now?"),
                dmMessageJson("m4", "t1", "u2", "Later")}));
    QTRY_COMPARE(bodies(f.model), (QStringList {"Hi", "Now?", "Later"}));
    QVERIFY(f.model.polling());
}

void MessagesTest::lateAnswerForALeftThreadIsDropped()
{
    Fixture f;
    f.fake.answer(
        "GET", "/dms/t1/messages", Reply::json(200, QJsonArray {dmMessageJson("m1", "t1", "u2", "Late")}).after(150ms));
    auto first = f.model.selectThread(QStringLiteral("t1"));
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t2")));
    QCoro::waitFor(std::move(first));
    QCOMPARE(f.model.selectedThreadId(), QStringLiteral("t2"));
    QCOMPARE(bodies(f.model), QStringList {"Yo"});
    QVERIFY(!f.model.loading());
    // Only the thread picked last is polled: while it is, several times, the
    // thread left behind is not.
    const int t1Fetches = f.fetchesOf("t1");
    const int t2Fetches = f.fetchesOf("t2");
    QTRY_VERIFY(f.fetchesOf("t2") >= t2Fetches + 3);
    QCOMPARE(f.fetchesOf("t1"), t1Fetches);
}

void MessagesTest::send_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("posted"); // empty: nothing is sent
    QTest::newRow("padded word") << "  hello  "
                                 << "hello";
    QTest::newRow("tabs and no-break spaces") << QStringLiteral("\t\u00a0hi\u2003") << "hi";
    QTest::newRow("line break only") << "\n"
                                     << "\n";
    QTest::newRow("spaces only") << "   "
                                 << "";
}

void MessagesTest::send()
{
    QFETCH(QString, text);
    QFETCH(QString, posted);
    Fixture f;
    f.fake.route("POST", "/dms/:id/messages", [](const Request &r) {
        return Reply::json(201, dmMessageJson("new", r.param("id"), "u1", r.json()[QStringLiteral("body")].toString()));
    });
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.model.stopPolling();
    f.fake.clearRequests();
    f.model.setMessageText(text);
    QCOMPARE(f.model.canSend(), !posted.isEmpty());
    QCoro::waitFor(f.model.send());
    if (posted.isEmpty()) {
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(f.model.messageText(), text);
        QVERIFY(!f.model.sending());
        return;
    }
    QCOMPARE(f.calls(), QStringList {"POST /dms/t1/messages"});
    QCOMPARE(f.fake.lastRequest().json(), QJsonValue(QJsonObject {{"body", posted}}));
    QCOMPARE(bodies(f.model), (QStringList {"Hi", posted}));
    QVERIFY(f.model.isOwn(QVariant::fromValue(f.model.messages().last())));
    QCOMPARE(f.model.messageText(), QString());
    QCOMPARE(f.model.sendError(), QString());
}

void MessagesTest::failedSendKeepsTheText()
{
    Fixture f;
    f.fake.answerOnce("POST", "/dms/t1/messages", Reply::drop());
    f.fake.answer("POST", "/dms/t1/messages", Reply::json(201, dmMessageJson("new", "t1", "u1", "again")).after(50ms));
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.model.stopPolling();
    f.fake.clearRequests();
    f.model.setMessageText(QStringLiteral(" again "));
    QCoro::waitFor(f.model.send());
    // A dropped send is never sent again behind the user's back.
    QCOMPARE(f.calls(), QStringList {"POST /dms/t1/messages"});
    QCOMPARE(f.model.sendError(), QStringLiteral("Couldn't send that message. Try again."));
    QCOMPARE(f.model.messageText(), QStringLiteral(" again "));
    QVERIFY(!f.model.sending());
    QVERIFY(f.model.canSend());
    QCOMPARE(bodies(f.model), QStringList {"Hi"});

    auto retry = f.model.send();
    QCOMPARE(f.model.sendError(), QString()); // cleared as the retry starts
    QVERIFY(f.model.sending());
    QCoro::waitFor(std::move(retry));
    QCOMPARE(f.calls(), (QStringList {"POST /dms/t1/messages", "POST /dms/t1/messages"}));
    QCOMPARE(bodies(f.model), (QStringList {"Hi", "again"}));
}

void MessagesTest::secondSendWhileSendingDoesNothing()
{
    Fixture f;
    f.fake.answer("POST", "/dms/t1/messages", Reply::json(201, dmMessageJson("new", "t1", "u1", "once")).after(80ms));
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.model.stopPolling();
    f.fake.clearRequests();
    f.model.setMessageText(QStringLiteral("once"));
    f.model.sendLater();
    QVERIFY(!f.model.canSend());
    f.model.sendLater();
    QTRY_VERIFY(!f.model.sending());
    QCOMPARE(f.calls(), QStringList {"POST /dms/t1/messages"});
    QCOMPARE(bodies(f.model), (QStringList {"Hi", "once"}));
}

// Only the text that was sent leaves the field: what the user went on
// typing while it was on its way stays.
void MessagesTest::textTypedWhileSendingStays()
{
    Fixture f;
    f.fake.answer("POST", "/dms/t1/messages", Reply::json(201, dmMessageJson("new", "t1", "u1", "once")).after(50ms));
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.model.stopPolling();
    f.model.setMessageText(QStringLiteral("once"));
    f.model.sendLater();
    f.model.setMessageText(QStringLiteral("once. See you at three"));
    QTRY_VERIFY(!f.model.sending());
    QCOMPARE(bodies(f.model), (QStringList {"Hi", "once"}));
    QCOMPARE(f.model.messageText(), QStringLiteral(". See you at three"));
}

void MessagesTest::sentAfterLeavingTheThreadIsNotShownThere()
{
    Fixture f;
    f.fake.answer(
        "POST", "/dms/t1/messages", Reply::json(201, dmMessageJson("new", "t1", "u1", "for t1")).after(100ms));
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    f.model.setMessageText(QStringLiteral("for t1"));
    auto sending = f.model.send();
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t2")));
    QCoro::waitFor(std::move(sending));
    QCOMPARE(bodies(f.model), QStringList {"Yo"});
    QCOMPARE(f.model.messageText(), QString());
}

void MessagesTest::nothingWithoutAClient()
{
    FakeService fake;
    QVERIFY(fake.start());
    MessagesModel model;
    model.setPollInterval(10ms);
    QCoro::waitFor(model.load());
    QCoro::waitFor(model.selectThread(QStringLiteral("t1")));
    model.setMessageText(QStringLiteral("hi"));
    QCoro::waitFor(model.send());
    model.startPolling();
    QTest::qWait(50);
    QCOMPARE(fake.requestCount(), 0);
    QCOMPARE(model.messageText(), QStringLiteral("hi"));
}

// A conversation of years is fetched whole (the service offers no pages) and
// polled as any other: it loads, and a long session of polls (ten minutes'
// worth, at a fast interval) leaves what the heap holds where it was.
void MessagesTest::longThreadLoadsAndPollsInFlatMemory()
{
    constexpr int count = 20000;
    Fixture f;
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(dmMessageJson(QStringLiteral("m%1").arg(i), "t1", i % 3 ? "u2" : "u1",
            QStringLiteral("Message %1 of a long conversation about the launch plan and its open questions.").arg(i)));
    f.fake.answer("GET", "/dms/t1/messages", Reply::json(200, messages));
    messages = {};
    f.model.setPollInterval(1ms);
    QCoro::waitFor(f.model.selectThread(QStringLiteral("t1")));
    QCOMPARE(f.model.messagesLoadError(), QString());
    QCOMPARE(f.model.messages().size(), count);
    QCOMPARE(f.model.messages().last().body.left(13), QStringLiteral("Message 19999"));

    const auto pollsAfter = [&](int polls) {
        const int target = f.fetchesOf("t1") + polls;
        return QTest::qWaitFor([&] { return f.fetchesOf("t1") >= target; }, within(polls * 1000));
    };
    QVERIFY(pollsAfter(10));
    const qint64 before = heapBetweenPolls(f.model, f.fake, f.endedBefore);
    QVERIFY(before > 0);
#ifdef QUILLET_SANITIZED
    QVERIFY(pollsAfter(20)); // memory is not judged there: the polls only have to go on working
#else
    QVERIFY(pollsAfter(120)); // every 5 s for ten minutes
#endif
    QVERIFY(pollsAfter(1));
    QCOMPARE(f.model.messagesLoadError(), QString());
    QCOMPARE(f.model.messages().size(), count);
#ifndef QUILLET_SANITIZED
    // (The sanitizer's allocator is not the one read here.)
    const qint64 grown = heapBetweenPolls(f.model, f.fake, f.endedBefore) - before;
    QVERIFY2(grown < 2 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown / 1024)));
#endif
}

QTEST_GUILESS_MAIN(MessagesTest)
#include "tst_messages.moc"
