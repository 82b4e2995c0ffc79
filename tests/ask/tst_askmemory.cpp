// The Ask model against the fake service: lists, conversations, questions,
// deletions, failures and answers that arrive after the user moved on.
#include "AskTestSupport.h"

#include "ask/AskMemoryModel.h"

#include <QCoroTask>
#include <QPointer>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

// Lets a Reply be a column of a test table, which stores its values as QVariant. The macro has to
// stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(quillet::test::Reply)

namespace {

// The ids in the order the model lists them, so that one comparison checks both which threads are
// there and how they are sorted.
QStringList threadIds(const AskMemoryModel &m)
{
    QStringList ids;
    for (const AskThread &t : m.threads())
        ids << t.id;
    return ids;
}

// The service's reply to a question: both messages and the thread as it is afterwards. The title
// is fixed, so a thread created without one shows by "Weekly plans" that the reply's thread was
// taken over. `updated` decides where the thread is sorted, and the assistant message's id, "a-"
// and the thread's id, is what the exchange is known by.
QJsonObject answerJson(const QString &thread, const QString &updated, const QString &text = QStringLiteral("Yes."))
{
    return {{"user_message", askMessageJson("q", "user", "question")},
        {"assistant_message",
            askMessageJson(
                "a-" + thread, "assistant", text, QJsonValue::Undefined, QJsonArray {citationJson("r1", 12)})},
        {"thread", askThreadJson(thread, "Weekly plans", updated)}};
}

} // namespace

// Each test that talks to the service builds its own ClientFixture, so scripted replies and
// request counts do not carry over from one to the next. A test holds the task to look at the
// model halfway, or waits for it at once to look at the outcome.
class AskMemoryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadKeepsServiceOrder();
    void failuresShowTheServiceTextAndEndLoading_data();
    void failuresShowTheServiceTextAndEndLoading();
    void openThreadPairsMessagesNewestFirst();
    void firstQuestionCreatesTheThread();
    void questionInOpenThreadResortsTheList();
    void blankQuestionSendsNothing_data();
    void blankQuestionSendsNothing();
    void failedCreationKeepsTheQuestion();
    void failedSendKeepsTheCreatedThread();
    void secondAskWhileAskingDoesNothing();
    void questionTypedWhileAskingStays_data();
    void questionTypedWhileAskingStays();
    void answerForALeftConversationIsDropped_data();
    void answerForALeftConversationIsDropped();
    void lateThreadLoadIsDropped();
    void deleteThread_data();
    void deleteThread();
    void modelGoneBeforeTheAnswer();
    void askButtonRule_data();
    void askButtonRule();
};

// The first thread was updated in January and the second in March. A list sorted by date would
// turn them round, so the order kept here is the service's own.
void AskMemoryTest::loadKeepsServiceOrder()
{
    ClientFixture f;
    f.fake.answer("GET", "/memory/threads",
        Reply::json(200,
            QJsonArray {askThreadJson("t2", "Old", "2026-01-01T00:00:00Z"),
                askThreadJson("t1", QJsonValue::Null, "2026-03-01T00:00:00Z")}));
    AskMemoryModel model(f.api.get());
    QSignalSpy loading(&model, &AskMemoryModel::loadingChanged);
    QCoro::waitFor(model.loadThreads());
    QCOMPARE(threadIds(model), (QStringList {"t2", "t1"}));
    // Once when loading begins and once when it ends.
    QCOMPARE(loading.count(), 2);
    QVERIFY(!model.loading());
    QCOMPARE(model.threadTitle(model.qmlThreads().at(0)), QStringLiteral("Old"));
    // The service sent null for this title; the model shows a text of its own in its place.
    QCOMPARE(model.threadTitle(model.qmlThreads().at(1)), QStringLiteral("New chat"));
    QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer tok"));
}

void AskMemoryTest::failuresShowTheServiceTextAndEndLoading_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("error body") << Reply::error(500, "Memory is down") << "Memory is down";
    // The status is 200 but the array is never closed, so the failure comes from reading the body
    // and not from the status. With no text from the service to show, the client's own message is
    // expected, as it is for the dropped connection.
    QTest::newRow("malformed") << Reply::raw(200, "[{\"id\": 3}", "application/json") << APIError::decoding().message();
    QTest::newRow("dropped") << Reply::drop() << APIError::network().message();
}

// Runs a reload, an opening and a question one after the other against the same failing reply.
// Each must set the error and leave what was there before in place.
void AskMemoryTest::failuresShowTheServiceTextAndEndLoading()
{
    QFETCH(Reply, reply);
    QFETCH(QString, error);
    ClientFixture f;
    // Serves the first load only, so that the list holds a thread which the failures after it
    // could lose.
    f.fake.answerOnce(
        "GET", "/memory/threads", Reply::json(200, QJsonArray {askThreadJson("t1", "Kept", "2026-01-01T00:00:00Z")}));
    AskMemoryModel model(f.api.get());
    QCoro::waitFor(model.loadThreads());

    // Every operation reports the same way and leaves its loading state.
    f.fake.answer("*", "/memory/threads", reply);
    f.fake.answer("*", "/memory/threads/*", reply);
    QCoro::waitFor(model.loadThreads());
    QCOMPARE(model.error(), error);
    // A failed reload keeps the list that was loaded before.
    QCOMPARE(threadIds(model), QStringList {"t1"});

    QCoro::waitFor(model.openThread(model.threads().first()));
    QCOMPARE(model.error(), error);
    // The thread is selected although its messages could not be loaded; its history is just empty.
    QCOMPARE(model.selectedThreadId(), QStringLiteral("t1"));
    QVERIFY(model.history().isEmpty());

    model.setQuestion(QStringLiteral("Anything?"));
    QCoro::waitFor(model.ask());
    QCOMPARE(model.error(), error);
    QVERIFY(!model.isAsking());
    QVERIFY(!model.loading());
    // The text stays in the field after a failure, so the user can ask again without typing it
    // anew.
    QCOMPARE(model.question(), QStringLiteral("Anything?"));
}

// Five messages give two exchanges: m1 with m2 and m3 with m4. The question m5 has no answer yet
// and gives none. The thread is built by hand and opened without loading the list first, so
// opening does not depend on the list.
void AskMemoryTest::openThreadPairsMessagesNewestFirst()
{
    ClientFixture f;
    f.fake.answer("GET", "/memory/threads/t1",
        Reply::json(200,
            QJsonObject {{"id", "t1"}, {"title", "Plans"}, {"created_at", "2026-01-01T00:00:00Z"},
                {"updated_at", "2026-01-02T00:00:00Z"},
                {"messages",
                    QJsonArray {askMessageJson("m1", "user", "First?"),
                        askMessageJson("m2", "assistant", "One.", QJsonValue::Undefined,
                            QJsonArray {citationJson("r1", 12), citationJson("r2", 3725)}),
                        askMessageJson("m3", "user", "Second?"), askMessageJson("m4", "assistant", "", false),
                        askMessageJson("m5", "user", "Unanswered?")}}}));
    AskMemoryModel model(f.api.get());
    AskThread thread;
    thread.id = QStringLiteral("t1");
    thread.title = QStringLiteral("Plans");
    QCoro::waitFor(model.openThread(thread));

    QCOMPARE(model.error(), QString());
    QCOMPARE(model.conversationTitle(), QStringLiteral("Plans"));
    QCOMPARE(model.history().size(), 2);
    const AskExchange &newest = model.history().at(0);
    // An exchange takes the id of its answer, not that of its question.
    QCOMPARE(newest.id, QStringLiteral("m4"));
    QCOMPARE(newest.question, QStringLiteral("Second?"));
    QCOMPARE(newest.response.found, false);
    const AskExchange &oldest = model.history().at(1);
    QCOMPARE(oldest.question, QStringLiteral("First?"));
    QCOMPARE(oldest.response.answer, QStringLiteral("One."));
    QVERIFY(oldest.response.found); // no flag means found
    QCOMPARE(oldest.response.citations.size(), 2);
    QCOMPARE(oldest.response.citations.at(1).startTime, 3725.0);
    // One request brings the thread with its messages; opening does not reload the list.
    QCOMPARE(f.calls(), QStringList {"GET /memory/threads/t1"});
}

// With no thread open, asking takes two requests: one creates the thread, the next sends the
// question to it. The reply to the second is held back for 50 ms, so that the state between the
// two can be seen.
void AskMemoryTest::firstQuestionCreatesTheThread()
{
    ClientFixture f;
    f.fake.answer(
        "GET", "/memory/threads", Reply::json(200, QJsonArray {askThreadJson("t1", "Older", "2026-01-01T00:00:00Z")}));
    f.fake.answer(
        "POST", "/memory/threads", Reply::json(201, askThreadJson("t9", QJsonValue::Null, "2026-01-05T00:00:00Z")));
    f.fake.answer("POST", "/memory/threads/:id/messages",
        Reply::json(200, answerJson("t9", "2026-01-06T00:00:00Z", "You promised the report.")).after(50ms));
    AskMemoryModel model(f.api.get());
    QCoro::waitFor(model.loadThreads());
    model.setQuestion(QStringLiteral("  What did I commit to?\n"));

    QSignalSpy selected(&model, &AskMemoryModel::selectedThreadChanged);
    // The call runs up to its first wait before it returns, so the model is already asking on the
    // next line, without a turn of the event loop.
    auto task = model.ask();
    QVERIFY(model.isAsking());
    QVERIFY(!model.canAsk());
    // The new thread is listed first and open before the answer arrives.
    QTRY_COMPARE(model.selectedThreadId(), QStringLiteral("t9"));
    QCOMPARE(threadIds(model), (QStringList {"t9", "t1"}));
    QVERIFY(model.history().isEmpty());
    QCoro::waitFor(std::move(task));

    const QList<Request> &requests = f.fake.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).apiPath(), QByteArray("/memory/threads"));
    // The thread is created with an empty object. The question goes only into the second request,
    // without the spaces and the line break around it.
    QCOMPARE(requests.at(1).json(), QJsonValue(QJsonObject {}));
    QCOMPARE(requests.at(2).apiPath(), QByteArray("/memory/threads/t9/messages"));
    QCOMPARE(requests.at(2).json(), QJsonValue(QJsonObject {{"question", "What did I commit to?"}}));

    QCOMPARE(model.history().size(), 1);
    QCOMPARE(model.history().first().id, QStringLiteral("a-t9"));
    QCOMPARE(model.history().first().question, QStringLiteral("What did I commit to?"));
    QCOMPARE(model.history().first().response.answer, QStringLiteral("You promised the report."));
    // The field is emptied although it held the question with its padding and the request carried
    // it trimmed.
    QCOMPARE(model.question(), QString());
    // The thread was created with a null title; this one came with the answer.
    QCOMPARE(model.conversationTitle(), QStringLiteral("Weekly plans"));
    QVERIFY(!model.isAsking());
}

// Asks in the thread listed last. The answer dates it 9 January, later than t1's 3 January, so it
// moves from third place to first, while t1 and t2 keep their order. The question goes to the open
// thread and no new one is created.
void AskMemoryTest::questionInOpenThreadResortsTheList()
{
    ClientFixture f;
    f.fake.answer("GET", "/memory/threads",
        Reply::json(200,
            QJsonArray {askThreadJson("t1", "A", "2026-01-03T00:00:00Z"),
                askThreadJson("t2", "B", "2026-01-02T00:00:00Z"), askThreadJson("t3", "C", "2026-01-02T00:00:00Z")}));
    f.fake.answer("GET", "/memory/threads/t3",
        Reply::json(200,
            QJsonObject {{"id", "t3"}, {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", "2026-01-02T00:00:00Z"},
                {"messages", QJsonArray {}}}));
    f.fake.answer("POST", "/memory/threads/t3/messages", Reply::json(200, answerJson("t3", "2026-01-09T00:00:00Z")));
    AskMemoryModel model(f.api.get());
    QCoro::waitFor(model.loadThreads());
    QCoro::waitFor(model.openThread(model.threads().at(2)));
    model.setQuestion(QStringLiteral("Next?"));
    QCoro::waitFor(model.ask());
    QCOMPARE(threadIds(model), (QStringList {"t3", "t1", "t2"}));
    QCOMPARE(model.history().size(), 1);
    QCOMPARE(f.calls().last(), QStringLiteral("POST /memory/threads/t3/messages"));
}

void AskMemoryTest::blankQuestionSendsNothing_data()
{
    QTest::addColumn<QString>("question");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces and breaks") << QStringLiteral(" \t\n \r\n ");
}

// The load fails first on purpose: the error it leaves shows that a blank question returns before
// it clears or changes anything.
void AskMemoryTest::blankQuestionSendsNothing()
{
    QFETCH(QString, question);
    ClientFixture f;
    f.fake.answer("GET", "/memory/threads", Reply::error(500, "Earlier failure"));
    AskMemoryModel model(f.api.get());
    QCoro::waitFor(model.loadThreads());
    // Forgets the load's request, so that the count below covers the question alone.
    f.fake.clearRequests();
    model.setQuestion(question);
    QCoro::waitFor(model.ask());
    QCOMPARE(f.fake.requestCount(), 0);
    QCOMPARE(model.error(), QStringLiteral("Earlier failure"));
    // The field keeps its blanks as typed; they are not trimmed away.
    QCOMPARE(model.question(), question);
    QVERIFY(!model.isAsking());
}

void AskMemoryTest::failedCreationKeepsTheQuestion()
{
    ClientFixture f;
    f.fake.answer("POST", "/memory/threads", Reply::error(503, "Try later"));
    AskMemoryModel model(f.api.get());
    model.setQuestion(QStringLiteral("Where?"));
    QCoro::waitFor(model.ask());
    QCOMPARE(model.error(), QStringLiteral("Try later"));
    QVERIFY(!model.selectedThread());
    QCOMPARE(model.question(), QStringLiteral("Where?"));
    // Without a thread there is nowhere to send the question, so no second request follows.
    QCOMPARE(f.calls(), QStringList {"POST /memory/threads"});
}

// Creation succeeds and sending fails. The new thread stays listed and open and the question stays
// in the field, so the user can ask once more from where the failure left off.
void AskMemoryTest::failedSendKeepsTheCreatedThread()
{
    ClientFixture f;
    f.fake.answer(
        "POST", "/memory/threads", Reply::json(201, askThreadJson("t9", QJsonValue::Null, "2026-01-05T00:00:00Z")));
    f.fake.answer("POST", "/memory/threads/t9/messages", Reply::drop());
    AskMemoryModel model(f.api.get());
    model.setQuestion(QStringLiteral("Where?"));
    QCoro::waitFor(model.ask());
    QCOMPARE(model.selectedThreadId(), QStringLiteral("t9"));
    QCOMPARE(threadIds(model), QStringList {"t9"});
    QCOMPARE(model.question(), QStringLiteral("Where?"));
    QCOMPARE(model.error(), APIError::network().message());
    QVERIFY(model.canAsk());
}

// The 100 ms delay keeps the first question under way while a second call and a suggestion try to
// start another. Two requests in all, the creation and the one message, show that both were
// ignored.
void AskMemoryTest::secondAskWhileAskingDoesNothing()
{
    ClientFixture f;
    f.fake.answer(
        "POST", "/memory/threads", Reply::json(201, askThreadJson("t9", QJsonValue::Null, "2026-01-05T00:00:00Z")));
    f.fake.answer(
        "POST", "/memory/threads/t9/messages", Reply::json(200, answerJson("t9", "2026-01-06T00:00:00Z")).after(100ms));
    AskMemoryModel model(f.api.get());
    model.setQuestion(QStringLiteral("Once?"));
    model.askLater();
    // By now the creation has reached the service, so the next calls meet a question that is truly
    // in progress.
    QVERIFY(f.fake.waitForRequests(1));
    model.askLater();
    model.askSuggestion(QStringLiteral("What did I commit to this week?"));
    // askLater() gives no task to wait for, so the end is seen by polling the model.
    QTRY_VERIFY(!model.isAsking());
    QCOMPARE(f.calls(), (QStringList {"POST /memory/threads", "POST /memory/threads/t9/messages"}));
    QCOMPARE(model.history().size(), 1);
}

void AskMemoryTest::questionTypedWhileAskingStays_data()
{
    QTest::addColumn<QString>("typedMeanwhile"); // empty: nothing typed
    QTest::addColumn<QString>("fieldAfter");
    QTest::newRow("nothing typed") << ""
                                   << "";
    // Differs from the asked question only in the blanks around it, so it counts as the same one
    // and leaves the field.
    QTest::newRow("the same question, padded") << "  Once?\n"
                                               << "";
    QTest::newRow("a next question") << "And then?"
                                     << "And then?";
    // Only the asked text is cut from the front: "Once? And then?" without "Once?" leaves " And
    // then?", its leading space included.
    QTest::newRow("typed on after it") << "Once? And then?"
                                       << " And then?";
}

// Only the question that was asked leaves the field with its answer: what
// the user typed while it was answered stays.
void AskMemoryTest::questionTypedWhileAskingStays()
{
    QFETCH(QString, typedMeanwhile);
    QFETCH(QString, fieldAfter);
    ClientFixture f;
    f.fake.answer(
        "POST", "/memory/threads", Reply::json(201, askThreadJson("t9", QJsonValue::Null, "2026-01-05T00:00:00Z")));
    f.fake.answer(
        "POST", "/memory/threads/t9/messages", Reply::json(200, answerJson("t9", "2026-01-06T00:00:00Z")).after(50ms));
    AskMemoryModel model(f.api.get());
    model.setQuestion(QStringLiteral("Once?"));
    model.askLater();
    // The second request carries the question. Text set before it was sent would not test typing
    // during the answer; the 50 ms delay leaves time to set it afterwards.
    QVERIFY(f.fake.waitForRequests(2));
    if (!typedMeanwhile.isEmpty())
        model.setQuestion(typedMeanwhile);
    QTRY_VERIFY(!model.isAsking());
    QCOMPARE(model.history().size(), 1);
    QCOMPARE(model.question(), fieldAfter);
}

// An answer that arrives after the user moved to another conversation stays
// on the service; the conversation now open is untouched, and the question
// asked leaves the field, where the next Return would ask it there.
void AskMemoryTest::answerForALeftConversationIsDropped_data()
{
    QTest::addColumn<QString>("typedThere"); // empty: nothing typed in the other conversation
    QTest::newRow("nothing typed there") << "";
    QTest::newRow("a question typed there") << "Something else";
}

void AskMemoryTest::answerForALeftConversationIsDropped()
{
    QFETCH(QString, typedThere);
    ClientFixture f;
    f.fake.answer(
        "POST", "/memory/threads", Reply::json(201, askThreadJson("t9", QJsonValue::Null, "2026-01-05T00:00:00Z")));
    f.fake.answer(
        "POST", "/memory/threads/t9/messages", Reply::json(200, answerJson("t9", "2026-01-06T00:00:00Z")).after(100ms));
    AskMemoryModel model(f.api.get());
    model.setQuestion(QStringLiteral("Late?"));
    // The task is kept and not awaited, so the conversation can be left while the answer is on its
    // way.
    auto task = model.ask();
    QVERIFY(f.fake.waitForRequests(2));
    // Closes t9, which the model had opened when it was created. The answer then finds no selected
    // thread to add its exchange to.
    model.startNewThread();
    if (!typedThere.isEmpty())
        model.setQuestion(typedThere);
    QCoro::waitFor(std::move(task));
    QVERIFY(!model.selectedThread());
    QVERIFY(model.history().isEmpty());
    QCOMPARE(model.question(), typedThere);
    QCOMPARE(model.canAsk(), !typedThere.isEmpty());
    // The exchange is dropped but the list is not left stale: the thread, created with a null
    // title, takes the one that came with the answer.
    QCOMPARE(model.threads().first().title, std::optional<QString>(QStringLiteral("Weekly plans")));
    QVERIFY(!model.isAsking());
}

// Opens a slow thread and then a fast one, so the replies come back in the opposite order. The
// slow one, 150 ms late, must not replace the messages of the thread opened last.
void AskMemoryTest::lateThreadLoadIsDropped()
{
    ClientFixture f;
    // A thread with one exchange. The question's text tells whose messages the model ended up
    // showing.
    const auto detail = [](const QString &id, const QString &question) {
        return QJsonObject {{"id", id}, {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", "2026-01-02T00:00:00Z"},
            {"messages",
                QJsonArray {askMessageJson("q", "user", question), askMessageJson("a" + id, "assistant", "x")}}};
    };
    f.fake.answer("GET", "/memory/threads/slow", Reply::json(200, detail("slow", "Slow?")).after(150ms));
    f.fake.answer("GET", "/memory/threads/fast", Reply::json(200, detail("fast", "Fast?")));
    AskMemoryModel model(f.api.get());
    AskThread slow, fast;
    slow.id = QStringLiteral("slow");
    fast.id = QStringLiteral("fast");
    auto first = model.openThread(slow);
    QCoro::waitFor(model.openThread(fast));
    // Waits for the late reply too; checked any earlier, the test would pass before that reply
    // could do harm.
    QCoro::waitFor(std::move(first));
    QCOMPARE(model.selectedThreadId(), QStringLiteral("fast"));
    QCOMPARE(model.history().size(), 1);
    QCOMPARE(model.history().first().question, QStringLiteral("Fast?"));
    QVERIFY(!model.loading());
}

void AskMemoryTest::deleteThread_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("fails");
    QTest::newRow("other thread") << false << false;
    QTest::newRow("open thread") << true << false;
    QTest::newRow("other thread refused") << false << true;
    QTest::newRow("open thread refused") << true << true;
}

// t1 is open in each case; `selected` decides whether it or t2 is deleted. The row goes before the
// service has replied and comes back if the service refuses.
void AskMemoryTest::deleteThread()
{
    QFETCH(bool, selected);
    QFETCH(bool, fails);
    ClientFixture f;
    f.fake.answer("GET", "/memory/threads",
        Reply::json(200,
            QJsonArray {
                askThreadJson("t1", "A", "2026-01-03T00:00:00Z"), askThreadJson("t2", "B", "2026-01-02T00:00:00Z")}));
    f.fake.answer("GET", "/memory/threads/:id",
        Reply::json(200,
            QJsonObject {{"id", "t1"}, {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", "2026-01-02T00:00:00Z"},
                {"messages", QJsonArray {askMessageJson("q", "user", "?"), askMessageJson("a", "assistant", "!")}}}));
    f.fake.answer("DELETE", "/memory/threads/:id", fails ? Reply::error(500, "No") : Reply::empty(204));
    AskMemoryModel model(f.api.get());
    QCoro::waitFor(model.loadThreads());
    QCoro::waitFor(model.openThread(model.threads().at(0)));

    // A copy, since the deletion takes the row it was read from out of the list.
    const AskThread victim = model.threads().at(selected ? 0 : 1);
    auto task = model.deleteThread(victim);
    // Gone from the list at once.
    QVERIFY(!threadIds(model).contains(victim.id));
    // Deleting the open thread closes it at once as well, without waiting for the reply.
    QCOMPARE(model.selectedThread().has_value(), !selected);
    QCoro::waitFor(std::move(task));

    QCOMPARE(f.fake.lastRequest().method, QByteArray("DELETE"));
    QCOMPARE(f.fake.lastRequest().apiPath(), "/memory/threads/" + victim.id.toUtf8());
    // A refused thread returns to its old place and not to the end: refusing t1 gives t1, t2
    // again.
    const QStringList expected = fails ? QStringList {"t1", "t2"} : QStringList {selected ? "t2" : "t1"};
    QCOMPARE(threadIds(model), expected);
    QCOMPARE(model.error(), fails ? QStringLiteral("No") : QString());
    // A refusal also selects the thread again if it was the open one. The selection is empty only
    // when the open thread was really deleted.
    QCOMPARE(model.selectedThreadId(), (selected && !fails) ? QString() : QStringLiteral("t1"));
    // Deleting the open thread clears its exchanges; a refusal does not bring them back.
    QCOMPARE(model.history().size(), selected ? 0 : 1);
}

// Destroys a model while its load is under way. What resumes when the reply comes must not touch
// the destroyed model, nor the other one that shares its client.
void AskMemoryTest::modelGoneBeforeTheAnswer()
{
    ClientFixture f;
    f.fake.answerOnce(
        "GET", "/memory/threads", Reply::json(200, QJsonArray {askThreadJson("t1", "Kept", "2026-01-01T00:00:00Z")}));
    AskMemoryModel other(f.api.get());
    QCoro::waitFor(other.loadThreads());
    // Watches from after its own load, so any signal counted here would come from the other
    // model's reply.
    QSignalSpy otherChanged(&other, &AskMemoryModel::threadsChanged);

    f.fake.answer("GET", "/memory/threads",
        Reply::json(200, QJsonArray {askThreadJson("t9", "Late", "2026-02-01T00:00:00Z")}).after(50ms));
    auto model = std::make_unique<AskMemoryModel>(f.api.get());
    const QPointer<AskMemoryModel> gone(model.get());
    model->startLater();
    // The first request was the other model's load; the second is this one's, whose reply is still
    // 50 ms away when the model is destroyed.
    QVERIFY(f.fake.waitForRequests(2));
    model.reset();
    QVERIFY(gone.isNull());
    // The answer reaches the client, and what awaited it resumes, for nobody.
    QVERIFY(f.waitForAnswers(2));

    // The model over the same client that outlived it kept its list.
    QCOMPARE(threadIds(other), QStringList {"t1"});
    QCOMPARE(otherChanged.count(), 0);
    QVERIFY(!other.loading());
    QVERIFY(other.error().isEmpty());
}

// The button's rule is looser than that of asking. A line break alone enables it, yet a question
// of spaces, tabs and line breaks sends nothing, so an enabled button does not promise a request.
void AskMemoryTest::askButtonRule_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("text") << "Why?" << true;
    QTest::newRow("spaces and tabs") << " \t " << false;
    QTest::newRow("line break only") << "\n" << true;
    // A no-break space counts as blank here, just like a plain one.
    QTest::newRow("no-break space") << QStringLiteral("\u00a0") << false;
}

void AskMemoryTest::askButtonRule()
{
    QFETCH(QString, question);
    QFETCH(bool, enabled);
    // Made without a client: the rule depends on the text and needs no service.
    AskMemoryModel model;
    QSignalSpy spy(&model, &AskMemoryModel::canAskChanged);
    model.setQuestion(question);
    QCOMPARE(model.canAsk(), enabled);
    // canAsk begins as false, so a blank text changes nothing and must not signal.
    QCOMPARE(spy.count(), enabled ? 1 : 0);
}

// Runs the tests with an event loop, which the replies and waits need, but without a GUI
// application.
QTEST_GUILESS_MAIN(AskMemoryTest)
#include "tst_askmemory.moc"
