// The service client against the fake service over loopback: the request
// pipeline (token, headers, paths, queries, redirects), the error model, the
// audio upload and every endpoint's request and answer.

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QDateTime>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <QElapsedTimer>
#include <QScopeGuard>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "FakeService.h"
#include "TestTime.h"
#include "quilletkit/service/APIClient.h"
#include "service/ClientCore.h"

using namespace quilletkit;
using namespace quillet::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs during static initialisation for the fixtures below, before main, so a mistyped literal
// stops the program at once instead of turning into an empty object that some later test would
// trip over. fromJson returns a null document for text it can't parse, and isObject() is false for
// that as well as for an array.
QJsonObject obj(const QByteArray &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        qFatal("bad fixture: %s", text.constData());
    return doc.object();
}

// Unlike obj() this does not check its text: a literal that fails to parse, or holds something
// other than an array, comes back as an empty array, and the row using it could then pass without
// decoding a single element.
QJsonArray arr(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array();
}

const QJsonObject kUser = obj(R"({"id":"u1","email":"a@b.c","email_verified":true,"auth_provider":"email",
    "is_admin":false,"totp_enabled":false})");
// Built from kUser, so it has to stay below it: objects at namespace scope in one file are
// initialised in the order they are written. The token text "at" is what logIn() later expects
// back as accessToken.
const QJsonObject kToken {{u"access_token"_s, u"at"_s}, {u"user"_s, kUser}};
const QJsonObject kRecording = obj(R"({"id":"r1","title":"Standup","use_case_type":"meeting","source_type":"upload",
    "duration_seconds":12,"status":"ready","transcript_status":"done","summary_status":"done",
    "created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00.250Z"})");
const QJsonObject kOrg = obj(R"({"id":"o1","name":"Team","role":"owner","member_count":2})");
const QJsonObject kOrgDetail
    = obj(R"({"id":"o1","name":"Team","role":"owner","member_count":2,"members":[],"invites":[]})");
const QJsonObject kAnalytics
    = obj(R"({"members":[],"totals":{"members":2,"recordings_month":1,"minutes_month":3.5,"shared_total":0}})");
const QJsonObject kInvite = obj(R"({"id":"i1","email":"x@y.z","role":"member","status":"pending"})");
const QJsonObject kSegment = obj(R"({"id":"s1","start_time":1,"end_time":2.5,"text":"hello"})");
const QJsonObject kSpeaker = obj(R"({"id":"sp1","label":"A","display_name":"Ann"})");
const QJsonObject kHighlight = obj(R"({"id":"h1","recording_id":"r1","user_id":"u1","start_time":1,"end_time":2,
    "text":"t","created_at":"2024-05-01T10:00:00Z"})");
const QJsonObject kWord = obj(R"({"id":"w1","word":"Quillet","created_at":"2024-05-01T10:00:00Z"})");
const QJsonObject kIntegration = obj(R"({"kind":"slack","enabled":true,"config":{}})");
const QJsonObject kTranscript
    = obj(R"({"recording_id":"r1","status":"done","full_text":"","segments":[],"speakers":[]})");
const QJsonObject kSummary = obj(R"({"recording_id":"r1","status":"done","short_summary":"s","detailed_summary":"d",
    "action_items":[],"key_dates":[],"tags":[],"blocks":{}})");
// The askRecording row of endpoints_data() relies on these numbers: recording r7 with the times 12
// and 15.5 must give the citation id r7-12.0-15.5, so a whole number here still shows one decimal
// there.
const QJsonObject kAnswer = obj(R"({"answer":"a","found":true,"citations":[{"recording_id":"r7","recording_title":"T",
    "start_time":12,"end_time":15.5,"snippet":"s"}]})");
const QJsonObject kActionItem = obj(R"({"id":"a1","text":"t","done":false})");
const QJsonObject kAskThread
    = obj(R"({"id":"t1","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})");
const QJsonObject kAskMessage
    = obj(R"({"id":"m1","role":"user","text":"q","citations":[],"created_at":"2024-05-01T10:00:00Z"})");
const QJsonObject kFolder = obj(R"({"id":"f1","name":"Work","recording_count":3})");
const QJsonObject kComment
    = obj(R"({"id":"c1","recording_id":"r1","user_id":"u1","body":"b","created_at":"2024-05-01T10:00:00Z"})");
const QJsonObject kTemplate = obj(R"({"id":"tp","label":"Notes","sections":["A"],"use_case":"meeting"})");
const QJsonObject kDmMessage
    = obj(R"({"id":"m1","thread_id":"t1","sender_id":"u1","body":"hi","created_at":"2024-05-01T10:00:00Z"})");
const QJsonObject kDmThread = obj(R"({"id":"t1","org_id":"o1","participant_ids":["u1"],"participant_names":{"u1":null},
    "created_at":"2024-05-01T10:00:00Z"})");
const QJsonObject kPrivacy
    = obj(R"({"retention_policy":"d90","memory_indexing_enabled":true,"sharing_enabled":false})");

// Runs an operation to its end (also one that failed before suspending, which
// QCoro::waitFor would wait for forever) and returns its value and error.
template <typename T> struct Outcome
{
    // After outcomeOf() returns, exactly one of the two is set: value when the task finished,
    // error when it threw an APIError. T can't be void, since there is no std::optional<void>;
    // failureOf() works around that.
    std::optional<T> value;
    std::optional<APIError> error;
};

// Turns a task into a plain result by running an event loop until it ends. The state shared with
// the coroutine sits behind shared_ptr, because the coroutine keeps its own references and so
// doesn't depend on this stack frame. The task may be complete already when it is passed in, as
// QCoro tasks run at once up to their first suspension.
template <typename T> Outcome<T> outcomeOf(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto done = std::make_shared<bool>(false);
    // An event loop that quits on completion: QTest::qWaitFor sleeps 10 ms
    // between passes, which made every request cost tens of milliseconds.
    QEventLoop loop;
    // The coroutine sees the loop through a QPointer, which turns null when the loop is destroyed,
    // so a late completion doesn't call quit() on a dead object.
    QPointer<QEventLoop> guard(&loop);
    // The lambda captures nothing and takes all it needs as parameters: those are copied or moved
    // into the coroutine frame, while captures would stay in the temporary closure object, which
    // is gone at the end of this statement although the coroutine may still be suspended.
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> out, std::shared_ptr<bool> finished,
        QPointer<QEventLoop> waiting) -> QCoro::Task<> {
        try {
            out->value = co_await std::move(t);
        } catch (const APIError &e) {
            // Only APIError counts as an outcome. Another exception type passes this handler,
            // leaves the finished flag unset and so ends in the qFatal below once the 30 seconds
            // are over.
            out->error = e;
        }
        *finished = true;
        if (waiting)
            waiting->quit();
    }(std::move(task), outcome, done, guard);
    // quit() before exec() has no effect, so entering the loop for a task that ended without
    // suspending would wait until the timer fires. With the flag already set the loop is skipped,
    // as happens for calls refused before they do anything asynchronous.
    if (!*done) {
        QTimer::singleShot(30s, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!*done)
        qFatal("operation never finished");
    return *outcome;
}

// Reduces a task to its error, or nullopt on success. A void task is first wrapped in one that
// returns true, because Outcome needs a type it can store. The wrapper takes the task as a
// parameter for the same lifetime reason as the lambda in outcomeOf().
template <typename T> std::optional<APIError> failureOf(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        return outcomeOf([](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)))
            .error;
    } else {
        return outcomeOf(std::move(task)).error;
    }
}

// A named struct round the function, so that it can be declared as a metatype and used as a table
// column. The client is an argument rather than a capture: the rows are built before the test body
// makes the client for its row.
struct Operation
{
    std::function<QCoro::Task<>(APIClient &)> run;
};

// Where the kit writes its upload documents: a private folder in the cache.
QString uploadFolder()
{
    // Looked up anew on each call. On Linux the location follows XDG_CACHE_HOME, which
    // initTestCase() points into m_tmp and refusedBeforeTheCopy() changes for a while, so a path
    // kept from earlier could name the wrong folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/QuilletKit/Uploads"_s;
}

// Tests use it in two ways: an empty list means an upload cleaned up after itself, and a list of
// names shows which documents exist now. A find in the shared folder returns a sentence instead of
// a file name, so both an isEmpty() check and a comparison with expected names fail.
QStringList leftoverUploads()
{
    // Nothing of an upload may land in the temporary folder every user shares.
    if (!QDir(QDir::tempPath()).entryList({u"upload-*"_s}, QDir::Files | QDir::Hidden).isEmpty())
        return {u"in the shared temporary folder"_s};
    return QDir(uploadFolder()).entryList({u"upload-*.multipart"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(quillet::test::Reply)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestKitClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // One network manager serves the clients that client() makes, so a connection it keeps alive
    // can be used again by a later client. A test that depends on a kept connection, such as
    // changesGoOnce(), therefore makes its own first request.
    QNetworkAccessManager m_nam;
    FakeService m_fake;
    // nullopt sends no Authorization header at all; an empty string is a token like any other and
    // sends the header with nothing after "Bearer ". init() puts t1 back before each test.
    std::optional<QString> m_token = u"t1"_s;
    // Tells a call refused before the token was asked for (0) from one that got as far as
    // preparing its request (1).
    int m_providerCalls = 0;

    // The lambda reads m_token when it is called, not when the client is made, so a test may set
    // the token before or after calling client(). It captures this, which stays valid because the
    // test object outlives the clients its slots create.
    APIClient::TokenProvider provider()
    {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            ++m_providerCalls;
            // QCoro moves from an lvalue handed to co_return: it gets a copy,
            // so the token stays for the next request.
            std::optional<QString> token = m_token;
            co_return token;
        };
    }

    // Held by unique_ptr so that a test can end the client's life early, as
    // uploadOutlivesItsClient() does, or refer to it from a route that runs during its own
    // request, as audioURL() does.
    std::unique_ptr<APIClient> client() { return std::make_unique<APIClient>(m_fake.baseUrl(), provider(), &m_nam); }

private Q_SLOTS:
    // The order matters: the folder is created before TMPDIR names it, because canonicalPath() is
    // empty for a path that doesn't exist, and the environment is set before a client runs, since
    // the temporary and cache locations are looked up from it. The cache folder is not created
    // here, so an upload has to make it along with the folders below it.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // A temporary folder and a cache of this test's own show where an
        // upload's document lands and what it leaves.
        QVERIFY(QDir(m_tmp.path()).mkpath(u"tmp"_s));
        qputenv("TMPDIR", QFile::encodeName(m_tmp.filePath(u"tmp"_s)));
        QCOMPARE(QDir::tempPath(), QDir(m_tmp.filePath(u"tmp"_s)).canonicalPath());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_tmp.filePath(u"cache"_s)));
        QVERIFY(m_fake.start());
    }

    // Runs before each row as well as before each plain test. Clearing the routes drops handlers
    // that captured a finished test's locals by reference, and clearing the requests makes the
    // next test's counts start at zero. The service needs bringing back after the "service down"
    // row of transferFailures(), which stops it.
    void init()
    {
        m_fake.clearRoutes();
        m_fake.clearRequests();
        m_token = u"t1"_s;
        m_providerCalls = 0;
        if (!m_fake.isListening())
            QVERIFY(m_fake.resume());
    }

    // ---- pipeline -------------------------------------------------------------

    void tokenHeader_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("hasHeader");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("none") << std::optional<QString>() << false << QByteArray();
        QTest::newRow("empty") << std::optional<QString>(u""_s) << true << QByteArray("Bearer ");
        QTest::newRow("token") << std::optional<QString>(u"t1"_s) << true << QByteArray("Bearer t1");
    }

    // hasHeader is compared separately because header() gives empty bytes for an absent header,
    // which alone couldn't tell an absent header from an empty one. Signing in carries the token
    // like other calls, although it is the call that fetches one.
    void tokenHeader()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, hasHeader);
        QFETCH(QByteArray, header);
        m_token = token;
        m_fake.answer("POST", u"/auth/login"_s, Reply::json(200, kToken));
        auto c = client();
        QVERIFY(!failureOf(c->logIn(u"a@b.c"_s, u"pw"_s)));
        const Request r = m_fake.lastRequest();
        QCOMPARE(r.hasHeader("Authorization"), hasHeader);
        QCOMPARE(r.header("Authorization"), header);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(m_providerCalls, 1);
    }

    // Each request carries the token of its own call, even when they finish out of order.
    void tokensReachTheirOwnRequests()
    {
        m_fake.answer("GET", u"/recordings/:id"_s, Reply::json(200, kRecording));
        int calls = 0;
        // The first call for a token sleeps 50 ms and the second answers at once, so the request
        // made second goes out first. QCoro starts a task as soon as it is called, which is why
        // the numbers follow the order of the two getRecording calls: a gets t1, b gets t2.
        APIClient c(
            m_fake.baseUrl(),
            [&calls]() -> QCoro::Task<std::optional<QString>> {
                // Taken before the suspension: after the 50 ms calls is already 2, and both
                // requests would carry t2.
                const int n = ++calls;
                if (n == 1)
                    co_await QCoro::sleepFor(50ms);
                co_return u"t%1"_s.arg(n);
            },
            &m_nam);
        auto first = c.getRecording(u"a"_s);
        auto second = c.getRecording(u"b"_s);
        QVERIFY(!failureOf(std::move(second)));
        QVERIFY(!failureOf(std::move(first)));
        QCOMPARE(m_fake.requestCount(), 2);
        for (const Request &r : m_fake.requests())
            QCOMPARE(r.header("Authorization"),
                r.param(u"id"_s) == u"a"_s ? QByteArray("Bearer t1") : QByteArray("Bearer t2"));
        // Shows that the overtaking took place. Had the two arrived in the order of their calls,
        // the header check above would hold without proving anything about mixed-up tokens.
        QCOMPARE(m_fake.requests().first().param(u"id"_s), u"b"_s);
    }

    // The base address belongs to a call from its start: fetchCurrentUser() is suspended in the 30
    // ms provider when the address changes, and its request still goes to the old service. The
    // second call starts after the change and reaches the other one. Both services answer the
    // path, so it is the counts, not a failure, that tell where each request went.
    void setBaseURLWhileProviderRuns()
    {
        FakeService other;
        QVERIFY(other.start());
        m_fake.answer("GET", u"/auth/me"_s, Reply::json(200, kUser));
        other.answer("GET", u"/auth/me"_s, Reply::json(200, kUser));
        APIClient c(
            m_fake.baseUrl(),
            []() -> QCoro::Task<std::optional<QString>> {
                co_await QCoro::sleepFor(30ms);
                co_return u"t"_s;
            },
            &m_nam);
        auto pending = c.fetchCurrentUser();
        c.setBaseURL(other.baseUrl());
        QVERIFY(!failureOf(std::move(pending)));
        QCOMPARE(m_fake.requestCount(), 1);
        QCOMPARE(other.requestCount(), 0);
        QVERIFY(!failureOf(c.fetchCurrentUser()));
        QCOMPARE(other.requestCount(), 1);
        QCOMPARE(c.baseURL(), other.baseUrl());
    }

    // Arguments that cannot make a safe request fail before the token is asked
    // for and before anything is sent.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QString>("description");
        // Holds the start of the text up to an open parenthesis; the rows add the rest and close
        // it. The name they give is that of the field in the request, such as start_time or
        // duration_seconds.
        const QString nan = u"We couldn't read the server's response. (Failed to encode request: "_s;
        const QString badId = u"Network error: The request names an empty or invalid identifier."_s;
        QTest::newRow("highlight start not finite")
            << Operation {[](APIClient &c) -> QCoro::Task<> { co_await c.createHighlight(u"r1"_s, NAN, 2, u"t"_s); }}
            << nan + u"start_time is not a finite number)"_s;
        QTest::newRow("highlight end infinite") << Operation {[](APIClient &c) -> QCoro::Task<> {
            co_await c.createHighlight(u"r1"_s, 1, INFINITY, u"t"_s);
        }} << nan + u"end_time is not a finite number)"_s;
        QTest::newRow("upload duration not finite") << Operation {[](APIClient &c) -> QCoro::Task<> {
            co_await c.uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(u"/dev/null"_s), NAN);
        }} << nan + u"duration_seconds is not a finite number)"_s;
        // An empty segment, a dot and a double dot have a meaning of their own in a path:
        // /recordings/r1/comments/.. resolves to /recordings/r1/, a different resource.
        // Percent-encoding doesn't change a dot, so such ids are refused instead. The rows put the
        // bad id in first place, in second place and in the upload's path.
        QTest::newRow("empty id") << Operation {[](APIClient &c) -> QCoro::Task<> {
            co_await c.getRecording(QString());
        }} << badId;
        QTest::newRow("dot id") << Operation {[](APIClient &c) -> QCoro::Task<> { co_await c.deleteRecording(u"."_s); }}
                                << badId;
        QTest::newRow("dot-dot id") << Operation {[](APIClient &c) -> QCoro::Task<> {
            co_await c.deleteComment(u"r1"_s, u".."_s);
        }} << badId;
        QTest::newRow("dot-dot upload id") << Operation {[](APIClient &c) -> QCoro::Task<> {
            co_await c.uploadRecordingAudio(u".."_s, QUrl::fromLocalFile(u"/dev/null"_s), 1);
        }} << badId;
    }

    // The catch-all route would answer 200 to whatever arrived, so a request that slipped through
    // would show as a missing error and not as a 404. The counters then confirm the order: refused
    // before the provider was called and before the service was reached, with no upload document
    // left on disk.
    void refusedBeforeSending()
    {
        QFETCH(Operation, op);
        QFETCH(QString, description);
        m_fake.answer("*", u"*"_s, Reply::json(200, QJsonObject()));
        auto c = client();
        const auto error = failureOf(op.run(*c));
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), description);
        QCOMPARE(m_providerCalls, 0);
        QCOMPARE(m_fake.requestCount(), 0);
        QVERIFY(leftoverUploads().isEmpty());
    }

    // Identifiers are one segment each; query values encode "+" and keep their order.
    void pathsAndQueries()
    {
        // The id a/../b ?#% has to stay one path segment: / becomes %2F, the blank %20, ? %3F, #
        // %23 and % %25, while the dots stand, as they name no parent folder without a real slash
        // beside them. rawPath is compared because a decoded path would hide the difference
        // between %2F and a slash. rawQuery is nullopt, not empty: there is not even a bare
        // question mark.
        m_fake.answer("GET", u"/recordings/*"_s, Reply::json(200, kRecording));
        m_fake.answer(
            "GET", u"/recordings"_s, Reply::json(200, QJsonObject {{u"items"_s, QJsonArray()}, {u"total"_s, 0}}));
        auto c = client();
        QVERIFY(!failureOf(c->getRecording(u"a/../b ?#%"_s)));
        QCOMPARE(m_fake.lastRequest().rawPath, QByteArray("/api/recordings/a%2F..%2Fb%20%3F%23%25"));
        QCOMPARE(m_fake.lastRequest().rawQuery, std::nullopt);

        // The filters come after limit and offset, in a fixed order. In the search text + becomes
        // %2B, as form decoding reads a bare + as a blank, and & and = are encoded so that they
        // can't start another parameter: a+b c&d=e turns into a%2Bb%20c%26d%3De.
        const auto error = failureOf(c->listRecordings(u"a+b c&d=e"_s, UseCaseType::voiceIdea, 20, 0));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QCOMPARE(m_fake.lastRequest().rawQuery,
            std::optional<QByteArray>("limit=20&offset=0&q=a%2Bb%20c%26d%3De&use_case=voice_idea"));
        // An empty search text adds no q at all, while a single blank is sent as %20: the text is
        // not trimmed. Zero is a real value for limit and offset and is written out.
        QVERIFY(!failureOf(c->listRecordings(u""_s, std::nullopt, 0, 0)));
        QCOMPARE(m_fake.lastRequest().rawQuery, std::optional<QByteArray>("limit=0&offset=0"));
        QVERIFY(!failureOf(c->listRecordings(u" "_s, std::nullopt, 5, 10)));
        QCOMPARE(m_fake.lastRequest().rawQuery, std::optional<QByteArray>("limit=5&offset=10&q=%20"));
    }

    // Two redirects, two outcomes. The 307 stays on the fake itself and is followed with the token
    // still attached. The 302 points to a second service and is not followed: it comes back as an
    // unexpected status 302, and the second service, which would have answered any request, has
    // counted none, so the token didn't travel there.
    void redirects()
    {
        FakeService elsewhere;
        QVERIFY(elsewhere.start());
        elsewhere.answer("*", u"*"_s, Reply::json(200, kUser));
        m_fake.answer(
            "GET", u"/auth/me"_s, Reply::empty(307).header("Location", m_fake.baseUrl().toEncoded() + "/auth/me2"));
        m_fake.answer("GET", u"/auth/me2"_s, Reply::json(200, kUser));
        m_fake.answer("GET", u"/settings/privacy"_s,
            Reply::empty(302).header("Location", elsewhere.baseUrl().toEncoded() + "/steal"));
        auto c = client();
        QVERIFY(!failureOf(c->fetchCurrentUser()));
        QCOMPARE(m_fake.lastRequest().rawPath, QByteArray("/api/auth/me2"));
        QCOMPARE(m_fake.lastRequest().header("Authorization"), QByteArray("Bearer t1"));

        const auto error = failureOf(c->getPrivacySettings());
        QVERIFY(error);
        QCOMPARE(error->kind(), APIError::Kind::unexpectedStatus);
        QCOMPARE(error->status(), 302);
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    // The address is refused by its scheme before the provider is called, so the test needs no
    // network and the host named here is not contacted.
    void plainHttpOnlyOnLoopback()
    {
        APIClient c(QUrl(u"http://example.com/api"_s), provider(), &m_nam);
        const auto error = failureOf(c.fetchCurrentUser());
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), u"Network error: The service address must use https."_s);
        QCOMPARE(m_providerCalls, 0);
    }

    // ---- error model -----------------------------------------------------------

    void errorModel_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("authRequired");
        QTest::addColumn<int>("code"); // -1: no service code
        const auto kindOf = [](APIError::Kind k) { return int(k); };
        // What decides between the two kinds is a code in the answer, not the status: 404 appears
        // below as server with a code and as unexpectedStatus with a plain string. A server error
        // shows the service's own message; an unexpected status shows a fixed sentence with the
        // number.
        const int server = kindOf(APIError::Kind::server);
        const int unexpected = kindOf(APIError::Kind::unexpectedStatus);
        QTest::newRow("coded 404") << Reply::error(404, obj(R"({"code":"NOT_FOUND","message":"No such recording"})"))
                                   << server << 404 << "No such recording" << false << int(APIErrorCode::notFound);
        // A code the client does not know still counts as a service error, with the code mapped to
        // unknown. The lower-case row ends the same way, since codes are matched by exact
        // spelling, yet its message "m" is kept.
        QTest::newRow("unknown code 500") << Reply::error(500, obj(R"({"code":"MELTDOWN"})")) << server << 500
                                          << "Something went wrong." << false << int(APIErrorCode::unknown);
        QTest::newRow("lower-case code") << Reply::error(403, obj(R"({"code":"forbidden","message":"m"})")) << server
                                         << 403 << "m" << false << int(APIErrorCode::unknown);
        // A blank message is no sentence to show: the default one stands in.
        QTest::newRow("empty message") << Reply::error(400, obj(R"({"code":"VALIDATION_ERROR","message":""})"))
                                       << server << 400 << "Something went wrong." << false
                                       << int(APIErrorCode::validationError);
        QTest::newRow("blank message") << Reply::error(404, obj(R"({"code":"NOT_FOUND","message":" \t\n "})")) << server
                                       << 404 << "Something went wrong." << false << int(APIErrorCode::notFound);
        // Zero-width characters, a soft hyphen, direction marks and a control character: the
        // message has a length, and trimming white space would leave it one, yet it would show as
        // nothing. It gets the default sentence just as an empty one does.
        QTest::newRow("message of invisible characters")
            << Reply::error(404, obj(R"({"code":"NOT_FOUND","message":"\u200b\ufeff\u2060\u00ad\u200e\u200f\u0007"})"))
            << server << 404 << "Something went wrong." << false << int(APIErrorCode::notFound);
        // Judged by characters, not by their halves: tags and musical format
        // characters past the first plane, and letters that draw as blanks.
        QTest::newRow("message of invisible characters past the first plane") << Reply::error(404,
            obj(R"({"code":"NOT_FOUND","message":"\udb40\udc01\udb40\udc41\udb40\udc7f\ud834\udd73\ud834\udd7a"})"))
                                                                              << server << 404
                                                                              << "Something went wrong." << false
                                                                              << int(APIErrorCode::notFound);
        QTest::newRow("message of blank letters") << Reply::error(404,
            obj(R"({"code":"NOT_FOUND","message":"\u3164\u115f\u1160\uffa0\u2800\u034f\ufe00\ufe0f\udb40\udd00\udb40\uddef"})"))
                                                  << server << 404 << "Something went wrong." << false
                                                  << int(APIErrorCode::notFound);
        QTest::newRow("flag written with tags")
            << Reply::error(
                   404, obj(R"({"code":"NOT_FOUND","message":"\ud83c\udff4\udb40\udc67\udb40\udc62\udb40\udc7f"})"))
            << server << 404 << u"\U0001F3F4\U000E0067\U000E0062\U000E007F"_s << false << int(APIErrorCode::notFound);
        // The text "Bad title" is not shown: without a code the message is not used, and the
        // sentence with the status stands in. The next two rows arrive at the same sentence from a
        // plain string and from a body that is no JSON.
        QTest::newRow("422 without code") << Reply::error(422, obj(R"({"message":"Bad title"})")) << unexpected << 422
                                          << "Something went wrong (HTTP 422). Please try again." << false << -1;
        QTest::newRow("plain string detail") << Reply::error(404, u"Not Found"_s) << unexpected << 404
                                             << "Something went wrong (HTTP 404). Please try again." << false << -1;
        QTest::newRow("html 502") << Reply::html(502, "<html><body>Bad gateway</body></html>") << unexpected << 502
                                  << "Something went wrong (HTTP 502). Please try again." << false << -1;
        // The code and not the status decides whether signing in again is called for: 401 with
        // AUTH_REQUIRED sets authRequired, while 401 with an empty object does not.
        QTest::newRow("coded 401") << Reply::error(401, obj(R"({"code":"AUTH_REQUIRED","message":"Sign in"})"))
                                   << server << 401 << "Sign in" << true << int(APIErrorCode::authRequired);
        QTest::newRow("uncoded 401") << Reply::raw(401, "{}", "application/json") << unexpected << 401
                                     << "Something went wrong (HTTP 401). Please try again." << false << -1;
        // A 2xx answer that can't be decoded reports status 0 rather than 200, so callers can't
        // use status() to tell that the exchange itself went well.
        QTest::newRow("200 empty body") << Reply::raw(200, {}) << int(APIError::Kind::decoding) << 0
                                        << "We couldn't read the server's response. (the answer is not valid JSON)"
                                        << false << -1;
        // The text names the first member that is missing and repeats none of the values the
        // record did have, so SECRET must not find its way into a message. id and email are
        // present, which makes email_verified the one reported.
        QTest::newRow("200 bad record")
            << Reply::json(200, obj(R"({"id":"u","email":"SECRET"})")) << int(APIError::Kind::decoding) << 0
            << "We couldn't read the server's response. (email_verified: missing required member)" << false << -1;
    }

    void errorModel()
    {
        QFETCH(Reply, reply);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, description);
        QFETCH(bool, authRequired);
        QFETCH(int, code);
        m_fake.answer("GET", u"/auth/me"_s, reply);
        auto c = client();
        const auto error = failureOf(c->fetchCurrentUser());
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        QCOMPARE(error->status(), status);
        QCOMPARE(error->errorDescription(), description);
        QCOMPARE(error->isAuthRequired(), authRequired);
        // Checked before the code is dereferenced below: QCOMPARE returns from the slot when it
        // fails, so an empty optional is not read.
        QCOMPARE(error->serverCode().has_value(), code >= 0);
        if (code >= 0)
            QCOMPARE(int(*error->serverCode()), code);
        if (kind == int(APIError::Kind::unexpectedStatus))
            QCOMPARE(error->detail().toUtf8(), reply.body);
    }

    // Answers are outside data: a success past its bound is refused unread, a
    // failed answer is read only up to its bound and its message is cut, while
    // files the user downloads keep their whole size.
    void answersAreBounded_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("file");
        QTest::addColumn<int>("kind"); // -1: no failure
        QTest::addColumn<qsizetype>("kept"); // bytes of the file, or characters of the failure's text
        // One byte over the limit, and made of blanks, which are no valid JSON either. Decoding
        // such a body would fail with the same kind, which is why answersAreBounded() also looks
        // for the word "larger" in the detail.
        const QByteArray huge(detail::maxAnswerBytes + 1, ' ');
        QTest::newRow("answer past the bound")
            << Reply::raw(200, huge, "application/json") << false << int(APIError::Kind::decoding) << qsizetype(-1);
        // Without a length to refuse it by, it is read a piece at a time until it passes the bound.
        Reply unannounced = Reply::raw(200, huge, "application/json");
        unannounced.chunked = true;
        QTest::newRow("answer past the bound, its length not announced")
            << unannounced << false << int(APIError::Kind::decoding) << qsizetype(-1);
        // The same length that is refused as a record is accepted as a file: downloads have their
        // own, higher bound, and kept is the full size.
        QTest::newRow("file past the bound") << Reply::raw(200, huge, "audio/mp4") << true << -1 << huge.size();
        // A file announcing more than any file the client holds is refused
        // before anything is set aside for it.
        QTest::newRow("file announcing 10^13 bytes")
            << Reply::dropMidBody(200, "short", 5).header("Content-Length", "10000000000000") << true
            << int(APIError::Kind::decoding) << qsizetype(-1);
        QTest::newRow("file announcing 9*10^18 bytes")
            << Reply::dropMidBody(200, "short", 5).header("Content-Length", "9000000000000000000") << true
            << int(APIError::Kind::decoding) << qsizetype(-1);
        QTest::newRow("file one byte past the file bound") << Reply::streamed(
            200, detail::maxFileBytes + 1, [](qint64, qint64 length) { return QByteArray(length, 'a'); })
                                                           << true << int(APIError::Kind::decoding) << qsizetype(-1);
        // 10 * 1024 * 1024 is 10,485,760 bytes of x. The failure still comes with its kind, and
        // its detail holds maxErrorBodyBytes of them: an overlong error body is cut, where an
        // overlong success is refused.
        QTest::newRow("10 MB error body")
            << Reply::raw(502, QByteArray(10 * 1024 * 1024, 'x')) << false << int(APIError::Kind::unexpectedStatus)
            << qsizetype(detail::maxErrorBodyBytes);
        // A coded message within the error body's bound is carried whole.
        QTest::newRow("long service message") << Reply::error(
            400, QJsonObject {{u"code"_s, u"VALIDATION_ERROR"_s}, {u"message"_s, QString(50'000, u'm')}})
                                              << false << int(APIError::Kind::server) << qsizetype(50'000);
    }

    // Both routes give the same reply, and the file column picks which call asks for it: a
    // download, whose bytes are handed over as they are, or a record, which is decoded. What kept
    // is compared with depends on the kind: the size of the file, the length of the detail, or the
    // length of the service's message.
    void answersAreBounded()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, file);
        QFETCH(int, kind);
        QFETCH(qsizetype, kept);
        m_fake.answer("GET", u"/auth/me"_s, reply);
        m_fake.answer("GET", u"/recordings/r1/audio-download"_s, reply);
        auto c = client();
        if (file) {
            const auto download = outcomeOf(c->downloadRecordingAudio(u"r1"_s));
            if (kind != -1) {
                QVERIFY(download.error);
                QCOMPARE(int(download.error->kind()), kind);
                QVERIFY2(download.error->detail().contains(u"larger"), qPrintable(download.error->detail()));
                return;
            }
            QVERIFY(!download.error);
            QCOMPARE(download.value->size(), kept);
            return;
        }
        const auto error = failureOf(c->fetchCurrentUser());
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        if (kind == int(APIError::Kind::decoding))
            QVERIFY2(error->detail().contains(u"larger"), qPrintable(error->detail()));
        if (kind == int(APIError::Kind::unexpectedStatus))
            QCOMPARE(error->detail().size(), kept);
        if (kind == int(APIError::Kind::server))
            QCOMPARE(error->errorDescription(), QString(kept, u'm'));
    }

    void validateStatuses_data()
    {
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("detail");
        // The rows step over both edges of the success range: 199 and 300 fail, 200 and 299 pass.
        // validate() does not judge the body of a success, so <html> with 200 passes here and
        // would fail later, in decoding.
        QTest::newRow("199") << std::optional(199) << QByteArray("x") << false
                             << "Something went wrong (HTTP 199). Please try again."
                             << "x";
        QTest::newRow("200 not JSON") << std::optional(200) << QByteArray("<html>") << true << ""
                                      << "";
        QTest::newRow("299") << std::optional(299) << QByteArray() << true << ""
                             << "";
        QTest::newRow("300") << std::optional(300) << QByteArray() << false
                             << "Something went wrong (HTTP 300). Please try again."
                             << "";
        // The byte \xff can't occur anywhere in UTF-8, so the body can't be shown as text, and the
        // detail is empty rather than filled with replacement characters.
        QTest::newRow("invalid UTF-8") << std::optional(500) << QByteArray("\xff\xfe oops") << false
                                       << "Something went wrong (HTTP 500). Please try again."
                                       << "";
        // A code counts only as a string. The number 7 makes the whole answer an unexpected
        // status, its message is not used, and the detail keeps the body as it came.
        QTest::newRow("code as number") << std::optional(400) << QByteArray(R"({"detail":{"code":7,"message":"m"}})")
                                        << false << "Something went wrong (HTTP 400). Please try again."
                                        << R"({"detail":{"code":7,"message":"m"}})";
        QTest::newRow("no HTTP answer") << std::optional<int>() << QByteArray() << false
                                        << "Network error: Missing HTTP response"
                                        << "Missing HTTP response";
    }

    void validateStatuses()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, description);
        QFETCH(QString, detail);
        // Both ways out are checked: returning normally requires ok, and throwing requires that it
        // is false. Without the first check a failing status that was let through would pass
        // unnoticed.
        try {
            validate(body, status);
            QVERIFY(ok);
        } catch (const APIError &e) {
            QVERIFY2(!ok, qPrintable(e.errorDescription()));
            QCOMPARE(e.errorDescription(), description);
            QCOMPARE(e.detail(), detail);
        }
    }

    void transferFailures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("serviceDown");
        QTest::addColumn<QString>("descriptionStart");
        const QString offline = u"You appear to be offline. Check your connection and try again."_s;
        QTest::newRow("stall past the time-out") << Reply::stall() << false << "Network error: The request timed out.";
        QTest::newRow("connection closed") << Reply::drop() << false << offline;
        QTest::newRow("closed mid-body") << Reply::dropMidBody(200, R"({"token":"abcdef"})", 5) << false << offline;
        QTest::newRow("service down") << Reply() << true << "Network error: ";
    }

    void transferFailures()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, serviceDown);
        QFETCH(QString, descriptionStart);
        m_fake.answer("GET", u"/auth/ws-token"_s, reply);
        // Has to come before the client's call, so that the connection finds no one listening.
        // init() starts the service again for the next test.
        if (serviceDown)
            m_fake.stopListening();
        auto c = client();
        // The argument is the call's time limit; the small 0.2 lets the stall row reach its
        // time-out soon, well within the 30 seconds outcomeOf() allows.
        const auto error = failureOf(c->fetchStreamToken(0.2));
        QVERIFY(error);
        QVERIFY2(error->errorDescription().startsWith(descriptionStart), qPrintable(error->errorDescription()));
        QVERIFY(error->kind() == APIError::Kind::offline || error->kind() == APIError::Kind::transport);
    }

    void offlineMeansNoNetwork_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("networkDown");
        QTest::addColumn<bool>("offline");
        // A refused connection, an unknown host, a time-out and a failed handshake can all happen
        // with the network up, so by themselves they don't mean offline. The last two rows repeat
        // two of these errors with networkDown set, and the verdict turns.
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << false << false;
        QTest::newRow("unknown host") << int(QNetworkReply::HostNotFoundError) << false << false;
        QTest::newRow("timed out") << int(QNetworkReply::TimeoutError) << false << false;
        QTest::newRow("TLS failure") << int(QNetworkReply::SslHandshakeFailedError) << false << false;
        QTest::newRow("lost mid-transfer") << int(QNetworkReply::RemoteHostClosedError) << false << true;
        QTest::newRow("network failed") << int(QNetworkReply::TemporaryNetworkFailureError) << false << true;
        QTest::newRow("session failed") << int(QNetworkReply::NetworkSessionFailedError) << false << true;
        QTest::newRow("refused, no network") << int(QNetworkReply::ConnectionRefusedError) << true << true;
        QTest::newRow("unknown host, no network") << int(QNetworkReply::HostNotFoundError) << true << true;
    }

    // An answer that ends before the length it announced is no answer, though
    // the network stack can take the closed connection for its end.
    void shortAnswersFail_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("record") << false;
        QTest::newRow("file") << true;
    }

    void shortAnswersFail()
    {
        QFETCH(bool, file);
        // Sends the five bytes {"id" and closes, although the header announced 1000, so 995 are
        // missing. For the record such a stump would also fail as JSON, so the test insists on
        // offline and not on decoding; for the file it also insists on no value, since raw bytes
        // have no syntax that would betray the cut.
        const Reply cut = Reply::dropMidBody(200, "{\"id\"", 5).header("Content-Length", "1000");
        m_fake.answer("GET", u"/auth/me"_s, cut);
        m_fake.answer("GET", u"/recordings/r1/audio-download"_s, cut);
        auto c = client();
        std::optional<APIError> error;
        if (file) {
            const auto download = outcomeOf(c->downloadRecordingAudio(u"r1"_s));
            QVERIFY(!download.value);
            error = download.error;
        } else {
            error = failureOf(c->fetchCurrentUser());
        }
        QVERIFY(error);
        // The connection went away mid-answer: the same verdict as any
        // connection lost during a transfer.
        QVERIFY2(error->kind() == APIError::Kind::offline, qPrintable(error->errorDescription()));
    }

    // A body sent compressed is unpacked by the network stack, which then
    // announces no length of its own: it arrives whole.
    void compressedAnswersArriveWhole()
    {
        const QByteArray audio(300 * 1024, 'a');
        // qCompress puts four bytes with the unpacked length before the zlib stream; mid(4) takes
        // them off, and the rest is what HTTP calls deflate. The 300 * 1024 equal bytes shrink to
        // far fewer, so holding the 307,200 bytes that come out against the compressed length
        // would wrongly report a mismatch.
        m_fake.answer("GET", u"/recordings/r1/audio-download"_s,
            Reply::raw(200, qCompress(audio).mid(4), "audio/mp4").header("Content-Encoding", "deflate"));
        auto c = client();
        const auto download = outcomeOf(c->downloadRecordingAudio(u"r1"_s));
        QVERIFY(!download.error);
        QCOMPARE(*download.value, audio);
    }

    // "Offline" only when the machine has no network or lost it mid-transfer.
    void offlineMeansNoNetwork()
    {
        QFETCH(int, error);
        QFETCH(bool, networkDown);
        QFETCH(bool, offline);
        // meansOffline() is called directly with chosen errors, because a machine without network
        // can't be arranged in a test over loopback. The error comes through the table as an int
        // and is cast back here.
        QCOMPARE(quilletkit::detail::meansOffline(QNetworkReply::NetworkError(error), networkDown), offline);
    }

    // A 2xx whose body arrives damaged must not hand the caller damaged bytes.
    void damagedBodyIsNoSuccess()
    {
        // The header says gzip but the body isn't, so unpacking fails after the 200 has already
        // arrived. The status alone would read as success. The outcome has to be a transport error
        // and not offline, as the connection itself held.
        m_fake.answer("GET", u"/recordings/:id/audio-download"_s,
            Reply::raw(200, "not gzip at all", "audio/mp4").header("Content-Encoding", "gzip"));
        auto c = client();
        const auto outcome = outcomeOf(c->downloadRecordingAudio(u"r1"_s));
        QVERIFY(!outcome.value);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), APIError::Kind::transport);
        QVERIFY2(outcome.error->errorDescription().startsWith(u"Network error: "_s),
            qPrintable(outcome.error->errorDescription()));
    }

    // ---- audio upload ------------------------------------------------------------

    void upload_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<double>("duration");
        QTest::addColumn<std::optional<QString>>("mime");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("durationText");
        // The type comes from the extension whatever its case: .MP3 gives audio/mpeg. The byte
        // array states its length, 5, since the \x00 would otherwise end it after ID3.
        QTest::newRow("extension decides")
            << u"take 1.MP3"_s << QByteArray("ID3\x00\x01", 5) << 93.25 << std::optional<QString>()
            << QByteArray("take 1.MP3") << QByteArray("audio/mpeg") << QByteArray("93.25");
        // The caller's type wins over .wav. A whole duration keeps one decimal in the form, 12.0,
        // the same shape shortestText() expects in the JSON tests.
        QTest::newRow("override wins") << u"a.wav"_s << QByteArray("RIFF") << 12.0
                                       << std::optional<QString>(u"audio/x-custom"_s) << QByteArray("a.wav")
                                       << QByteArray("audio/x-custom") << QByteArray("12.0");
        // With no extension to go by, the type falls back to audio/mp4. An empty file is still a
        // full upload: its part is there, with no bytes in it.
        QTest::newRow("no extension, empty file") << u"memo"_s << QByteArray() << 0.0 << std::optional<QString>()
                                                  << QByteArray("memo") << QByteArray("audio/mp4") << QByteArray("0.0");
        // A quote or line break in the name would end the filename value or start a header line of
        // its own, so the quote becomes %22 and CR LF becomes %0D%0A, and X-Evil stays part of the
        // name. The extension is still read as flac.
        QTest::newRow("hostile name") << u"a\"b\r\nX-Evil: 1.flac"_s << QByteArray("fLaC") << 1.5
                                      << std::optional<QString>() << QByteArray("a%22b%0D%0AX-Evil: 1.flac")
                                      << QByteArray("audio/flac") << QByteArray("1.5");
        // A reader that takes the backslash as an escape would see \" differently from one that
        // doesn't, so each backslash is written as %5C beside the quote's %22.
        QTest::newRow("backslash before a quote")
            << u"a\\\"b\\.flac"_s << QByteArray("fLaC") << 1.5 << std::optional<QString>()
            << QByteArray("a%5C%22b%5C.flac") << QByteArray("audio/flac") << QByteArray("1.5");
    }

    void upload()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, audio);
        QFETCH(double, duration);
        QFETCH(std::optional<QString>, mime);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, durationText);

        QTemporaryDir audioDir;
        const QString audioPath = audioDir.filePath(fileName);
        QFile file(audioPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(audio);
        file.close();

        QStringList duringUpload;
        QFileDevice::Permissions permissions;
        // The handler runs while the client is still waiting for its answer, the moment at which
        // the document must exist; after the answer it must be gone. It captures locals by
        // reference, which holds because the upload ends within this function and init() clears
        // the routes before the next row.
        m_fake.route("POST", u"/recordings/:id/upload"_s, [&](const Request &) {
            duringUpload = leftoverUploads();
            if (!duringUpload.isEmpty())
                permissions = QFile::permissions(QDir(uploadFolder()).filePath(duringUpload.first()));
            return Reply::json(200, kRecording);
        });
        auto c = client();
        QVERIFY(!failureOf(c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(audioPath), duration, mime)));

        const Request r = m_fake.lastRequest();
        const QByteArray contentType = r.header("Content-Type");
        // The boundary has to have the form of an upper-case UUID after "Boundary-". It differs
        // from upload to upload, so it is taken from the header and then used to build the
        // expected body, which shows that header and body agree.
        const QRegularExpression form(
            u"^multipart/form-data; boundary=(Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"_s);
        const auto match = form.match(QString::fromLatin1(contentType));
        QVERIFY2(match.hasMatch(), contentType.constData());
        const QByteArray boundary = match.captured(1).toLatin1();
        // The whole body is compared byte for byte: the file part first with its type, then
        // duration_seconds without one, CR LF throughout, and the closing boundary with two more
        // dashes. The Content-Length header must match its size.
        const QByteArray expected = "--" + boundary
            + "\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\""
            + headerName
            + "\"\r\n"
              "Content-Type: "
            + type + "\r\n\r\n" + audio
            + "\r\n"
              "--"
            + boundary
            + "\r\n"
              "Content-Disposition: form-data; name=\"duration_seconds\"\r\n\r\n"
            + durationText
            + "\r\n"
              "--"
            + boundary + "--\r\n";
        QCOMPARE(r.body, expected);
        QCOMPARE(r.header("Content-Length"), QByteArray::number(expected.size()));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer t1"));
        QCOMPARE(r.parts.size(), 2);

        // Exactly one document during the request: with none, permissions would not have been read
        // at all, and a second one would be the leftover of an earlier upload.
        QCOMPARE(duringUpload.size(), 1);
        QVERIFY(QRegularExpression(u"^upload-[0-9A-F-]{36}\\.multipart$"_s).match(duringUpload.first()).hasMatch());
        // Mode 0600 for the document and 0700 for its folder: nothing for the group or for others.
        // Qt reports the current user's rights beside the owner's, so both sets appear.
        QCOMPARE(permissions,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(QFile::permissions(uploadFolder()),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QVERIFY(leftoverUploads().isEmpty());
    }

    // A document an earlier run left behind (killed mid-upload) is removed by
    // the next upload; one written a moment ago, by an upload still running
    // in another program, stays.
    void uploadSweepsLeftovers()
    {
        QVERIFY(QDir().mkpath(uploadFolder()));
        const QString old = QDir(uploadFolder()).filePath(u"upload-OLD.multipart"_s);
        const QString recent = QDir(uploadFolder()).filePath(u"upload-RECENT.multipart"_s);
        for (const QString &path : {old, recent}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("--Boundary");
        }
        {
            // Opened again after the first handle has closed, because writing sets the
            // modification time to now and would undo the change. ReadWrite keeps the contents.
            // The two files differ in age alone: this one becomes two days old, the other keeps
            // the time at which it was written a moment ago.
            QFile file(old);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
        }
        m_fake.answer("POST", u"/recordings/:id/upload"_s, Reply::json(200, kRecording));
        auto c = client();
        QVERIFY(!failureOf(c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(u"/dev/null"_s), 1)));
        // One name left shows three things: the old document was swept, the recent one was spared,
        // and the document of this upload itself was removed at its end.
        QCOMPARE(leftoverUploads(), QStringList {u"upload-RECENT.multipart"_s});
        // The sweep would spare this file in later tests too, where leftoverUploads() is expected
        // to be empty.
        QVERIFY(QFile::remove(recent));
    }

    // What needs no file is refused before the audio is copied: with no
    // folder to copy into, these still name their own fault, not the copy's.
    void refusedBeforeTheCopy_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<std::optional<QString>>("mime");
        QTest::addColumn<QString>("description");
        const QString prepare = u"Network error: Couldn't prepare the upload."_s;
        QTest::newRow("http off loopback") << QUrl(u"http://example.com/api"_s) << std::optional<QString>()
                                           << u"Network error: The service address must use https."_s;
        // A caller's type must be a bare type/subtype. Whatever follows would be written into the
        // part's Content-Type line, so a parameter, a line break with a header behind it and a
        // lone line feed are each refused. The last has a row of its own, since $ in a regular
        // expression also matches before a final line feed.
        QTest::newRow("type with a parameter") << QUrl() << std::optional<QString>(u"audio/mp4; x=1"_s) << prepare;
        QTest::newRow("type with a header after it")
            << QUrl() << std::optional<QString>(u"audio/mp4\r\nX-Evil: 1"_s) << prepare;
        QTest::newRow("type with a line feed after it")
            << QUrl() << std::optional<QString>(u"audio/mp4\n"_s) << prepare;
        QTest::newRow("type without subtype") << QUrl() << std::optional<QString>(u"audio"_s) << prepare;
        // An optional holding an empty string is not the same as nullopt: a type was given, so the
        // upload does not fall back to the file's extension.
        QTest::newRow("empty type") << QUrl() << std::optional<QString>(QString()) << prepare;
    }

    void refusedBeforeTheCopy()
    {
        QFETCH(QUrl, base);
        QFETCH(std::optional<QString>, mime);
        QFETCH(QString, description);
        // The cache is a file: no upload folder can be made in it.
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        const QString blocked = m_tmp.filePath(u"not-a-folder"_s);
        {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        qputenv("XDG_CACHE_HOME", QFile::encodeName(blocked));
        // Runs on each way out, also when a QVERIFY returns early. Without it the later upload
        // tests would look for their folder inside a plain file.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", cache); });
        m_fake.answer("*", u"*"_s, Reply::json(200, kRecording));
        auto c = client();
        if (!base.isEmpty())
            c->setBaseURL(base);
        const auto error = failureOf(c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(u"/dev/null"_s), 1, mime));
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), description);
        QCOMPARE(m_fake.requestCount(), 0);
    }

    // The audio is copied into the upload's document off the caller's
    // thread: here it comes from a disk that takes half a second to deliver
    // it, and the caller's event loop keeps turning meanwhile; what goes out is
    // still the whole audio, in order.
    void uploadCopiesTheAudioOffTheCallersThread()
    {
        QTemporaryDir audioDir;
        const QString audioPath = audioDir.filePath(u"slow.m4a"_s);
        // A named pipe plays the slow disk: opening it blocks until the other end is opened, and
        // reading blocks until bytes come. The thread below thus starts writing only once the
        // upload has opened its audio.
        QVERIFY(::mkfifo(QFile::encodeName(audioPath).constData(), 0600) == 0);
        const QByteArray first(64 * 1024, 'a');
        const QByteArray second(64 * 1024, 'b');
        // Delivers 64 KiB of a, pauses 500 ms, then delivers 64 KiB of b; the different letters
        // show in the final body whether the order held. flush() makes sure the first half has
        // left QFile's buffer before the pause, so that the reader is caught in the middle of the
        // audio.
        std::thread slowDisk([&] {
            QFile out(audioPath);
            if (!out.open(QIODevice::WriteOnly))
                return;
            out.write(first);
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            out.write(second);
        });
        // A std::thread destroyed while joinable ends the program, so the join is tied to the
        // scope and also happens when a check below returns early.
        auto joinDisk = qScopeGuard([&] { slowDisk.join(); });
        m_fake.answer("POST", u"/recordings/:id/upload"_s, Reply::json(200, kRecording));
        auto c = client();

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        // Measures the longest gap between two turns of the event loop. With a 10 ms timer the gap
        // is about 10 ms while the loop is free; a copy made on this thread would hold it for the
        // whole 500 ms pause.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(10);
        clock.start();
        QVERIFY(!failureOf(c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(audioPath), 1)));
        tick.stop();
        // Counts the stretch after the last tick. If the loop had been blocked right to the end no
        // tick would have fired, and longest would still be 0 without this line.
        longest = std::max(longest, clock.elapsed() - last);

        // The tail is the line break and dashes that start the next boundary, so nothing may come
        // between the end of the audio and its delimiter. Together the halves are 131,072 bytes.
        QVERIFY(m_fake.lastRequest().body.contains(first + second + "\r\n--"));
        QVERIFY2(longest < quillet::test::within(100), qPrintable(QString::number(longest)));
        QVERIFY(leftoverUploads().isEmpty());
    }

    void uploadsUseTheirOwnBoundaries()
    {
        m_fake.answer("POST", u"/recordings/:id/upload"_s, Reply::json(200, kRecording));
        auto c = client();
        QVERIFY(!failureOf(c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(u"/dev/null"_s), 1)));
        QVERIFY(!failureOf(c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(u"/dev/null"_s), 1)));
        QCOMPARE(m_fake.requestCount(), 2);
        QVERIFY(m_fake.requests().at(0).header("Content-Type") != m_fake.requests().at(1).header("Content-Type"));
    }

    // The client may be let go while the audio is copied into the upload's
    // document (the screen that made it closes): the upload goes on without
    // it, with what it was given, to the end.
    void uploadOutlivesItsClient()
    {
        QTemporaryDir audioDir;
        const QString audioPath = audioDir.filePath(u"slow.m4a"_s);
        QVERIFY(::mkfifo(QFile::encodeName(audioPath).constData(), 0600) == 0);
        m_fake.answer("POST", u"/recordings/:id/upload"_s, Reply::json(200, kRecording));
        auto c = client();
        // The task runs at once up to its first suspension, so the upload is under way when the
        // client is released. The copy can't be finished by then: no one has opened the pipe for
        // writing yet.
        QCoro::Task<Recording> upload = c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(audioPath), 2);
        // The document's writer waits at the audio for its first byte.
        c.reset();
        const QByteArray audio(96 * 1024, 'a');
        {
            // 96 KiB is more than the 64 KiB a Linux pipe holds by default, so the full count is
            // written only if the upload is reading at the other end, which shows that the copy
            // went on without the client. Closing the file at the end of the block is what tells
            // the reader that the audio is complete.
            QFile disk(audioPath);
            QVERIFY(disk.open(QIODevice::WriteOnly));
            QCOMPARE(disk.write(audio), audio.size());
        }
        const auto out = outcomeOf(std::move(upload));
        QVERIFY2(!out.error, out.error ? qPrintable(out.error->errorDescription()) : "");
        QCOMPARE(out.value->id, u"r1"_s);
        QCOMPARE(m_fake.requestCount(), 1);
        const Request sent = m_fake.lastRequest();
        // The token is asked for after the document is written, as the missing file in
        // uploadFailures() shows, and so after the client was released: the upload must still have
        // the provider at hand by then.
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer t1"));
        QCOMPARE(sent.parts.size(), 2);
        QCOMPARE(sent.parts.first().body, audio);
        QVERIFY(leftoverUploads().isEmpty());
    }

    void uploadFailures_data()
    {
        QTest::addColumn<bool>("missingFile");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("sent");
        // The two rows fail on either side of sending: one while the document is prepared, with
        // neither a token asked for nor a request made, the other after the request arrived. In
        // both the document must be gone afterwards.
        QTest::newRow("missing audio file") << true << "Network error: Couldn't prepare the upload." << false;
        QTest::newRow("transfer fails") << false << "You appear to be offline. Check your connection and try again."
                                        << true;
    }

    void uploadFailures()
    {
        QFETCH(bool, missingFile);
        QFETCH(QString, description);
        QFETCH(bool, sent);
        m_fake.answer("POST", u"/recordings/:id/upload"_s, Reply::drop());
        auto c = client();
        const QString path = missingFile ? QDir(m_tmp.path()).filePath(u"missing.m4a"_s) : u"/dev/null"_s;
        const auto error = failureOf(c->uploadRecordingAudio(u"r1"_s, QUrl::fromLocalFile(path), 3));
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), description);
        // Just more than zero here; that a dropped upload goes out exactly once is checked in
        // changesGoOnce().
        QCOMPARE(m_fake.requestCount() > 0, sent);
        QCOMPARE(m_providerCalls, sent ? 1 : 0);
        QVERIFY(leftoverUploads().isEmpty());
    }

    // ---- answers the client reads itself --------------------------------------------

    void audioURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The expected addresses follow from the base set in the test, host h on port 8443 with
        // the path /api. /media/x replaces the whole path; x.m4a replaces the last segment, api,
        // and so lands at the root; //cdn/y keeps just the scheme; an absolute address stands as
        // it is.
        QTest::newRow("root-relative path") << "/media/x"
                                            << "https://h:8443/media/x";
        QTest::newRow("relative file") << "x.m4a"
                                       << "https://h:8443/x.m4a";
        QTest::newRow("network path") << "//cdn/y"
                                      << "https://cdn/y";
        QTest::newRow("absolute") << "https://cdn.example/a.m4a?sig=1"
                                  << "https://cdn.example/a.m4a?sig=1";
        // An empty expected text marks a row that must fail. An empty reference would resolve to
        // the base address itself, which is no audio, so it is refused.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("not a URL") << "http://[bad"
                                   << "";
    }

    void audioURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        auto c = client();
        // The base changes while the answer travels: the address resolves against the new one.
        m_fake.route("GET", u"/recordings/:id/audio-url"_s, [&](const Request &) {
            c->setBaseURL(QUrl(u"https://h:8443/api"_s));
            return Reply::json(200, QJsonObject {{u"url"_s, text}});
        });
        const auto outcome = outcomeOf(c->getAudioURL(u"r1"_s));
        if (expected.isEmpty()) {
            QVERIFY(outcome.error);
            QCOMPARE(outcome.error->kind(), APIError::Kind::decoding);
            QCOMPARE(outcome.error->detail(), u"Invalid audio URL: "_s + text);
        } else {
            QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
            QCOMPARE(outcome.value->toString(), expected);
        }
    }

    void logIn_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("outcome"); // 0 token, 1 second factor, 2 decoding error
        // Starts from an answer that alone would sign the user in. mfa_required together with an
        // mfa_token takes precedence over the access token; if the first is false or the second
        // missing, the access token stays in force.
        QJsonObject both = kToken;
        both.insert(u"mfa_required"_s, true);
        both.insert(u"mfa_token"_s, u"m1"_s);
        QJsonObject notRequired = kToken;
        notRequired.insert(u"mfa_required"_s, false);
        notRequired.insert(u"mfa_token"_s, u"m1"_s);
        QJsonObject noToken = kToken;
        noToken.insert(u"mfa_required"_s, true);
        QTest::newRow("token") << kToken << 0;
        QTest::newRow("second factor wins") << both << 1;
        QTest::newRow("not required") << notRequired << 0;
        QTest::newRow("required without token") << noToken << 0;
        // With neither an mfa_token nor an access token there is nothing to go on with, so the
        // answer counts as one that can't be decoded.
        QTest::newRow("neither") << obj(R"({"mfa_required":true})") << 2;
    }

    void logIn()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(int, outcome);
        m_fake.answer("POST", u"/auth/login"_s, Reply::json(200, answer));
        auto c = client();
        const auto result = outcomeOf(c->logIn(u"a@b.c"_s, u"pw"_s));
        if (outcome == 2) {
            QVERIFY(result.error);
            QCOMPARE(result.error->kind(), APIError::Kind::decoding);
            return;
        }
        QVERIFY(result.value);
        QCOMPARE(result.value->needsMfa(), outcome == 1);
        if (outcome == 1)
            QCOMPARE(result.value->mfaToken(), u"m1"_s);
        else
            QCOMPARE(result.value->token().accessToken, u"at"_s);
    }

    void diagnosticsNeverThrow_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("500") << Reply::error(500, u"boom"_s);
        QTest::newRow("dropped") << Reply::drop();
        QTest::newRow("not JSON") << Reply::raw(200, "ok", "text/plain");
    }

    // Whatever becomes of it, each report goes out as a POST of its map to
    // its recording's path, with the JSON heads and the token.
    void diagnosticsNeverThrow()
    {
        QFETCH(Reply, reply);
        m_fake.answer("POST", u"/recordings/:id/client-diag"_s, reply);
        auto c = client();
        QVERIFY(!failureOf(c->sendClientDiagnostics(u"r1"_s, {{u"b"_s, u"2"_s}, {u"a"_s, u"1"_s}})));
        QVERIFY(!failureOf(c->sendClientDiagnostics(u"r2"_s, {})));
        // The map is written as a JSON object in key order, so b, given first, comes second. An
        // empty map gives {}, not an empty body.
        const QHash<QByteArray, QByteArray> bodies {
            {"/api/recordings/r1/client-diag", R"({"a":"1","b":"2"})"}, {"/api/recordings/r2/client-diag", "{}"}};
        // Counting by path keeps the check free of the order of arrival and finds both a missing
        // report and one sent twice, which a repeat by the network stack would cause in the
        // "dropped" row.
        QHash<QByteArray, int> sent;
        for (const Request &r : m_fake.requests()) {
            QCOMPARE(r.method, QByteArray("POST"));
            QVERIFY2(bodies.contains(r.rawPath), r.rawPath.constData());
            QCOMPARE(r.body, bodies.value(r.rawPath));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(r.header("Accept"), QByteArray("application/json"));
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer t1"));
            ++sent[r.rawPath];
        }
        for (const QByteArray &path : bodies.keys())
            QVERIFY2(sent.value(path) == 1, path.constData());
        // An empty id, which makes other calls fail before sending, is swallowed here as well. It
        // comes after the counting so that it has no part in it.
        QVERIFY(!failureOf(c->sendClientDiagnostics(QString(), {})));
    }

    // A connection the service closes as a request arrives: the network stack
    // would send the request again by itself, harmless for a read but a
    // second recording, comment or deletion for a change whose answer alone
    // was lost. A change goes out once and reads as the lost connection it met.
    void changesGoOnce_data()
    {
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("change");
        using T = QCoro::Task<>;
        // The control for the rows after it: with the same dropped connection a GET must be seen
        // more than once. Should the stack stop resending, this row fails, and a count of 1 in the
        // others no longer proves anything.
        QTest::newRow("GET may go again")
            << Operation {[](APIClient &c) -> T { co_await c.fetchCurrentUser(); }} << QByteArray("GET") << false;
        QTest::newRow("POST") << Operation {[](APIClient &c) -> T { co_await c.logIn(u"e"_s, u"p"_s); }}
                              << QByteArray("POST") << true;
        QTest::newRow("POST without a body")
            << Operation {[](APIClient &c) -> T { co_await c.processRecording(u"r1"_s); }} << QByteArray("POST")
            << true;
        QTest::newRow("PATCH") << Operation {[](APIClient &c) -> T {
            co_await c.updateRecording(u"r1"_s, RecordingUpdate(u"New"_s, std::nullopt));
        }} << QByteArray("PATCH")
                               << true;
        QTest::newRow("DELETE") << Operation {[](APIClient &c) -> T { co_await c.deleteRecording(u"r1"_s); }}
                                << QByteArray("DELETE") << true;
        QTest::newRow("upload") << Operation {[this](APIClient &c) -> T {
            co_await c.uploadRecordingAudio(
                u"r1"_s, QUrl::fromLocalFile(m_tmp.filePath(u"take.m4a"_s)), 1.0, std::nullopt);
        }} << QByteArray("POST") << true;
    }

    void changesGoOnce()
    {
        QFETCH(Operation, op);
        QFETCH(QByteArray, method);
        QFETCH(bool, change);
        QFile audio(m_tmp.filePath(u"take.m4a"_s));
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write(QByteArray(64 * 1024, 'a')) == 64 * 1024);
        audio.close();
        // A first answer leaves its connection kept for the request under test.
        m_fake.answerOnce("GET", u"/auth/me"_s, Reply::json(200, kUser));
        m_fake.answer("*", u"*"_s, Reply::drop());
        auto c = client();
        QVERIFY(!failureOf(c->fetchCurrentUser()));
        // Forgets the first, answered request, so the count below holds just the requests of the
        // operation under test.
        m_fake.clearRequests();

        const auto error = failureOf(op.run(*c));
        QVERIFY(error);
        QVERIFY2(error->kind() == APIError::Kind::offline, qPrintable(error->errorDescription()));
        for (const Request &r : m_fake.requests())
            QCOMPARE(r.method, method);
        if (change)
            QCOMPARE(m_fake.requestCount(), 1);
        else // the case the rule is for: the fake sees a resend where the stack makes one
            QVERIFY2(m_fake.requestCount() > 1, qPrintable(QString::number(m_fake.requestCount())));
    }

    // An operation that reads no answer succeeds on any 2xx, however long its
    // body: the bound on answers is for what is read.
    void unreadAnswersHaveNoBound_data()
    {
        QTest::addColumn<Reply>("reply");
        // The same size that answersAreBounded() refuses for a record. Deleting reads no answer,
        // so neither an announced length nor a chunked body past the bound may turn a finished
        // deletion into a failure.
        const QByteArray huge(detail::maxAnswerBytes + 1, ' ');
        QTest::newRow("announced") << Reply::raw(200, huge, "application/json");
        Reply unannounced = Reply::raw(200, huge, "application/json");
        unannounced.chunked = true;
        QTest::newRow("not announced") << unannounced;
    }

    void unreadAnswersHaveNoBound()
    {
        QFETCH(Reply, reply);
        m_fake.answer("DELETE", u"/recordings/r1"_s, reply);
        auto c = client();
        const auto error = failureOf(c->deleteRecording(u"r1"_s));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QCOMPARE(m_fake.requestCount(), 1);
    }

    // ---- every endpoint -------------------------------------------------------------

    void endpoints_data()
    {
        // A row is one call with the request it must produce (method, path with query, body) and a
        // reply it must accept. Where an answer's content matters the operation checks it itself
        // and throws an APIError, the one exception type failureOf() reports; for the other rows
        // it is enough that the call succeeds.
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Reply>("reply");
        using T = QCoro::Task<>;
        // For calls that send no body. This is not the same as {}, an object without members:
        // processRecording sends nothing, while createShareLink sends {}.
        const QByteArray none;
        const Reply noContent = Reply::empty(204);
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("signUp") << Operation {[](APIClient &c) -> T { co_await c.signUp(u"e"_s, u"p"_s); }} << QByteArray("POST")
                      << QByteArray("/auth/signup") << QByteArray(R"({"email":"e","password":"p"})")
                      << Reply::json(200, kToken);
        row("logIn") << Operation {[](APIClient &c) -> T { co_await c.logIn(u"e"_s, u"p"_s); }} << QByteArray("POST")
                     << QByteArray("/auth/login") << QByteArray(R"({"email":"e","password":"p"})")
                     << Reply::json(200, kToken);
        row("verifyMfa") << Operation {[](APIClient &c) -> T { co_await c.verifyMfa(u"m"_s, u"123456"_s); }}
                         << QByteArray("POST") << QByteArray("/auth/mfa/verify")
                         << QByteArray(R"({"code":"123456","mfa_token":"m"})") << Reply::json(200, kToken);
        row("signInWithApple") << Operation {[](APIClient &c) -> T { co_await c.signInWithApple(u"it"_s, u"Ann"_s); }}
                               << QByteArray("POST") << QByteArray("/auth/apple")
                               << QByteArray(R"({"identity_token":"it","name":"Ann"})") << Reply::json(200, kToken);
        row("signInWithGoogle") << Operation {[](APIClient &c) -> T { co_await c.signInWithGoogle(u"gt"_s); }}
                                << QByteArray("POST") << QByteArray("/auth/google")
                                << QByteArray(R"({"id_token":"gt"})") << Reply::json(200, kToken);
        row("fetchCurrentUser") << Operation {[](APIClient &c) -> T { co_await c.fetchCurrentUser(); }}
                                << QByteArray("GET") << QByteArray("/auth/me") << none << Reply::json(200, kUser);
        row("deleteAccount") << Operation {[](APIClient &c) -> T { co_await c.deleteAccount(); }}
                             << QByteArray("DELETE") << QByteArray("/account") << none
                             << Reply::raw(200, "not json", "text/plain");
        // The argument left as nullopt adds no key to the body; it is not sent as null.
        row("changePassword") << Operation {[](APIClient &c) -> T { co_await c.changePassword(std::nullopt, u"n"_s); }}
                              << QByteArray("POST") << QByteArray("/account/change-password")
                              << QByteArray(R"({"new_password":"n"})") << Reply::json(200, kUser);
        row("changeEmail") << Operation {[](APIClient &c) -> T {
            const auto r = co_await c.changeEmail(u"n@b.c"_s);
            if (r.pendingEmail != u"n@b.c"_s)
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("POST")
                           << QByteArray("/account/change-email") << QByteArray(R"({"email":"n@b.c"})")
                           << Reply::json(200, obj(R"({"ok":true,"pending_email":"n@b.c"})"));
        row("cancelPendingEmailChange") << Operation {[](APIClient &c) -> T { co_await c.cancelPendingEmailChange(); }}
                                        << QByteArray("DELETE") << QByteArray("/account/pending-email") << none
                                        << Reply::json(200, kUser);
        // A null already_verified has to read as false; the operation throws if it doesn't.
        row("requestEmailVerification") << Operation {[](APIClient &c) -> T {
            const auto r = co_await c.requestEmailVerification();
            if (r.alreadyVerified)
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("POST") << QByteArray("/auth/verify-email/request")
                                        << none << Reply::json(200, obj(R"({"ok":true,"already_verified":null})"));
        // Raw bytes are handed over undecoded, so an empty 200 is a valid export here, while
        // errorModel() expects the same answer to fail for a record.
        row("exportAccountData") << Operation {[](APIClient &c) -> T {
            if (!(co_await c.exportAccountData()).isEmpty())
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("POST") << QByteArray("/account/export")
                                 << none << Reply::raw(200, {});

        // The 300 appears nowhere in the expected request, so it is not something the service is
        // told. 201 counts as success like 200. The enum values go out in the service's spelling,
        // voiceIdea as voice_idea and menuBar as menu_bar.
        row("createRecording") << Operation {[](APIClient &c) -> T {
            co_await c.createRecording(RecordingCreate(u"T"_s, UseCaseType::voiceIdea, SourceType::menuBar), 300);
        }} << QByteArray("POST")
                               << QByteArray("/recordings")
                               << QByteArray(R"({"source_type":"menu_bar","title":"T","use_case_type":"voice_idea"})")
                               << Reply::json(201, kRecording);
        row("listRecordings") << Operation {[](APIClient &c) -> T {
            co_await c.listRecordings(u"x"_s, UseCaseType::voiceIdea, 20, 40);
        }} << QByteArray("GET")
                              << QByteArray("/recordings?limit=20&offset=40&q=x&use_case=voice_idea") << none
                              << Reply::json(200, QJsonObject {{u"items"_s, QJsonArray {kRecording}}, {u"total"_s, 1}});
        row("getRecording") << Operation {[](APIClient &c) -> T { co_await c.getRecording(u"r 1"_s); }}
                            << QByteArray("GET") << QByteArray("/recordings/r%201") << none
                            << Reply::json(200, kRecording);
        // The update's second member is nullopt and adds no key, so the PATCH names just the
        // title.
        row("updateRecording") << Operation {[](APIClient &c) -> T {
            co_await c.updateRecording(u"r1"_s, RecordingUpdate(u"New"_s, std::nullopt));
        }} << QByteArray("PATCH")
                               << QByteArray("/recordings/r1") << QByteArray(R"({"title":"New"})")
                               << Reply::json(200, kRecording);
        row("deleteRecording") << Operation {[](APIClient &c) -> T { co_await c.deleteRecording(u"r1"_s); }}
                               << QByteArray("DELETE") << QByteArray("/recordings/r1") << none << noContent;
        row("processRecording") << Operation {[](APIClient &c) -> T { co_await c.processRecording(u"r1"_s); }}
                                << QByteArray("POST") << QByteArray("/recordings/r1/process") << none
                                << Reply::json(200, kRecording);
        row("downloadRecordingCalendar") << Operation {[](APIClient &c) -> T {
            if (co_await c.downloadRecordingCalendar(u"r1"_s) != "BEGIN:VCALENDAR\r\n")
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("GET") << QByteArray("/recordings/r1/calendar.ics")
                                         << none << Reply::raw(200, "BEGIN:VCALENDAR\r\n", "text/calendar");
        row("emailSummary") << Operation {[](APIClient &c) -> T { co_await c.emailSummary(u"r1"_s); }}
                            << QByteArray("POST") << QByteArray("/recordings/r1/email-summary") << none
                            << Reply::json(200, obj(R"({"delivered":false,"to":"a@b.c"})"));

        row("listOrgs") << Operation {[](APIClient &c) -> T { co_await c.listOrgs(); }} << QByteArray("GET")
                        << QByteArray("/orgs") << none << Reply::json(200, QJsonArray {kOrg});
        // nullopt goes out as {}, without an org_id key, rather than as an org_id of null.
        row("shareRecordingWithOrg stop")
            << Operation {[](APIClient &c) -> T { co_await c.shareRecordingWithOrg(u"r1"_s, std::nullopt); }}
            << QByteArray("POST") << QByteArray("/recordings/r1/share") << QByteArray("{}")
            << Reply::json(200, kRecording);
        row("shareRecordingWithOrg") << Operation {[](APIClient &c) -> T {
            co_await c.shareRecordingWithOrg(u"r1"_s, u"o1"_s);
        }} << QByteArray("POST") << QByteArray("/recordings/r1/share")
                                     << QByteArray(R"({"org_id":"o1"})") << Reply::json(200, kRecording);
        row("createOrg") << Operation {[](APIClient &c) -> T { co_await c.createOrg(u"Team"_s); }} << QByteArray("POST")
                         << QByteArray("/orgs") << QByteArray(R"({"name":"Team"})") << Reply::json(200, kOrg);
        row("getOrg") << Operation {[](APIClient &c) -> T { co_await c.getOrg(u"o1"_s); }} << QByteArray("GET")
                      << QByteArray("/orgs/o1") << none << Reply::json(200, kOrgDetail);
        row("getOrgAnalytics") << Operation {[](APIClient &c) -> T { co_await c.getOrgAnalytics(u"o1"_s); }}
                               << QByteArray("GET") << QByteArray("/orgs/o1/analytics") << none
                               << Reply::json(200, kAnalytics);
        row("inviteToOrg") << Operation {[](APIClient &c) -> T {
            co_await c.inviteToOrg(u"o1"_s, u"x@y.z"_s, u"member"_s);
        }} << QByteArray("POST")
                           << QByteArray("/orgs/o1/invites") << QByteArray(R"({"email":"x@y.z","role":"member"})")
                           << Reply::json(200, kInvite);
        row("revokeOrgInvite") << Operation {[](APIClient &c) -> T { co_await c.revokeOrgInvite(u"o1"_s, u"i1"_s); }}
                               << QByteArray("DELETE") << QByteArray("/orgs/o1/invites/i1") << none << noContent;
        row("removeOrgMember") << Operation {[](APIClient &c) -> T { co_await c.removeOrgMember(u"o1"_s, u"u2"_s); }}
                               << QByteArray("DELETE") << QByteArray("/orgs/o1/members/u2") << none
                               << Reply::json(200, obj(R"({"removed":true})"));

        row("regenerateSummary") << Operation {[](APIClient &c) -> T { co_await c.regenerateSummary(u"r1"_s); }}
                                 << QByteArray("POST") << QByteArray("/recordings/r1/regenerate-summary") << none
                                 << Reply::json(200, kRecording);
        // An empty text is a value and is sent as one. The speaker's name below follows another
        // rule: blanks alone count as no name and give {}.
        row("updateSegmentText") << Operation {[](APIClient &c) -> T {
            co_await c.updateSegmentText(u"r1"_s, u"s1"_s, u""_s);
        }} << QByteArray("PATCH") << QByteArray("/recordings/r1/segments/s1")
                                 << QByteArray(R"({"text":""})") << Reply::json(200, kSegment);
        row("renameSpeaker blanks") << Operation {[](APIClient &c) -> T {
            co_await c.renameSpeaker(u"r1"_s, u"sp1"_s, u" \t\n "_s);
        }} << QByteArray("PATCH") << QByteArray("/recordings/r1/speakers/sp1")
                                    << QByteArray("{}") << Reply::json(200, kSpeaker);
        // The ends are trimmed, the line feed included; the blank between the two words stays.
        row("renameSpeaker trimmed") << Operation {[](APIClient &c) -> T {
            co_await c.renameSpeaker(u"r1"_s, u"sp1"_s, u" Ann Lee\n"_s);
        }} << QByteArray("PATCH") << QByteArray("/recordings/r1/speakers/sp1")
                                     << QByteArray(R"({"display_name":"Ann Lee"})") << Reply::json(200, kSpeaker);
        row("listHighlights") << Operation {[](APIClient &c) -> T { co_await c.listHighlights(u"r1"_s); }}
                              << QByteArray("GET") << QByteArray("/recordings/r1/highlights") << none
                              << Reply::json(200, QJsonArray());
        // In JSON the whole number 1 is written as 1, whereas the upload's form field writes 12.0
        // for 12.
        row("createHighlight") << Operation {[](APIClient &c) -> T {
            co_await c.createHighlight(u"r1"_s, 1, 2.5, u"t"_s);
        }} << QByteArray("POST")
                               << QByteArray("/recordings/r1/highlights")
                               << QByteArray(R"({"end_time":2.5,"start_time":1,"text":"t"})")
                               << Reply::json(200, kHighlight);
        row("deleteHighlight") << Operation {[](APIClient &c) -> T { co_await c.deleteHighlight(u"r1"_s, u"h1"_s); }}
                               << QByteArray("DELETE") << QByteArray("/recordings/r1/highlights/h1") << none
                               << noContent;

        row("listVocabulary") << Operation {[](APIClient &c) -> T { co_await c.listVocabulary(); }} << QByteArray("GET")
                              << QByteArray("/settings/vocabulary") << none << Reply::json(200, QJsonArray {kWord});
        row("addVocabularyWord") << Operation {[](APIClient &c) -> T { co_await c.addVocabularyWord(u"Quillet"_s); }}
                                 << QByteArray("POST") << QByteArray("/settings/vocabulary")
                                 << QByteArray(R"({"word":"Quillet"})") << Reply::json(200, kWord);
        row("deleteVocabularyWord") << Operation {[](APIClient &c) -> T { co_await c.deleteVocabularyWord(u"w1"_s); }}
                                    << QByteArray("DELETE") << QByteArray("/settings/vocabulary/w1") << none
                                    << noContent;
        row("listIntegrations") << Operation {[](APIClient &c) -> T { co_await c.listIntegrations(); }}
                                << QByteArray("GET") << QByteArray("/settings/integrations") << none
                                << Reply::json(200, QJsonArray());
        row("saveSlackIntegration") << Operation {[](APIClient &c) -> T {
            co_await c.saveSlackIntegration(u"https://hooks/x"_s, false);
        }} << QByteArray("PUT") << QByteArray("/settings/integrations/slack")
                                    << QByteArray("{\"enabled\":false,\"webhook_url\":\"https://hooks/x\"}")
                                    << Reply::json(200, kIntegration);
        row("deleteSlackIntegration") << Operation {[](APIClient &c) -> T { co_await c.deleteSlackIntegration(); }}
                                      << QByteArray("DELETE") << QByteArray("/settings/integrations/slack") << none
                                      << noContent;
        // The empty database id is sent as given; it is not treated as missing.
        row("saveNotionIntegration") << Operation {[](APIClient &c) -> T {
            co_await c.saveNotionIntegration(u"tok"_s, u""_s, true);
        }} << QByteArray("PUT") << QByteArray("/settings/integrations/notion")
                                     << QByteArray(R"({"database_id":"","enabled":true,"token":"tok"})")
                                     << Reply::json(200, kIntegration);
        row("deleteNotionIntegration") << Operation {[](APIClient &c) -> T { co_await c.deleteNotionIntegration(); }}
                                       << QByteArray("DELETE") << QByteArray("/settings/integrations/notion") << none
                                       << noContent;
        // For the secret an empty string means none and adds no key. The next row shows that a
        // blank is a secret like any other: it isn't trimmed away, unlike a speaker's name.
        row("saveWebhookIntegration empty secret") << Operation {[](APIClient &c) -> T {
            co_await c.saveWebhookIntegration(u"https://me/hook"_s, u""_s, true);
        }} << QByteArray("PUT") << QByteArray("/settings/integrations/webhook")
                                                   << QByteArray("{\"enabled\":true,\"url\":\"https://me/hook\"}")
                                                   << Reply::json(200, kIntegration);
        row("saveWebhookIntegration blank secret")
            << Operation {[](APIClient &c) -> T {
                   co_await c.saveWebhookIntegration(u"https://me/hook"_s, u" "_s, true);
               }}
            << QByteArray("PUT") << QByteArray("/settings/integrations/webhook")
            << QByteArray("{\"enabled\":true,\"secret\":\" \",\"url\":\"https://me/hook\"}")
            << Reply::json(200, kIntegration);
        row("deleteWebhookIntegration") << Operation {[](APIClient &c) -> T { co_await c.deleteWebhookIntegration(); }}
                                        << QByteArray("DELETE") << QByteArray("/settings/integrations/webhook") << none
                                        << noContent;
        row("saveHubSpotIntegration") << Operation {[](APIClient &c) -> T {
            co_await c.saveHubSpotIntegration(u"hs"_s, true);
        }} << QByteArray("PUT") << QByteArray("/settings/integrations/hubspot")
                                      << QByteArray(R"({"access_token":"hs","enabled":true})")
                                      << Reply::json(200, kIntegration);
        row("deleteHubSpotIntegration") << Operation {[](APIClient &c) -> T { co_await c.deleteHubSpotIntegration(); }}
                                        << QByteArray("DELETE") << QByteArray("/settings/integrations/hubspot") << none
                                        << noContent;
        row("getCalendarStatus") << Operation {[](APIClient &c) -> T { co_await c.getCalendarStatus(); }}
                                 << QByteArray("GET") << QByteArray("/calendar/status") << none
                                 << Reply::json(200, obj(R"({"configured":true,"connected":false})"));
        // The text "not a url" comes back unchanged, so this call doesn't judge the address,
        // unlike getAudioURL, which refuses what it can't resolve.
        row("getCalendarConnectURL") << Operation {[](APIClient &c) -> T {
            if ((co_await c.getCalendarConnectURL()).url != u"not a url"_s)
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("GET") << QByteArray("/calendar/connect")
                                     << none << Reply::json(200, obj(R"({"url":"not a url"})"));
        row("disconnectCalendar") << Operation {[](APIClient &c) -> T { co_await c.disconnectCalendar(); }}
                                  << QByteArray("DELETE") << QByteArray("/calendar/disconnect") << none << noContent;
        // The start is "soon", no date at all, and the meeting must still decode, unlike records
        // whose timestamps have to parse.
        row("listUpcomingMeetings") << Operation {[](APIClient &c) -> T { co_await c.listUpcomingMeetings(); }}
                                    << QByteArray("GET") << QByteArray("/calendar/upcoming") << none
                                    << Reply::json(200, arr(R"([{"id":"m","title":"t","start":"soon"}])"));

        row("exportRecording") << Operation {[](APIClient &c) -> T {
            if (co_await c.exportRecording(u"r1"_s, u"pdf"_s) != "%PDF")
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("GET") << QByteArray("/recordings/r1/export?format=pdf")
                               << none << Reply::raw(200, "%PDF", "application/pdf");
        row("exportRecording no format") << Operation {[](APIClient &c) -> T {
            co_await c.exportRecording(u"r1"_s, QString());
        }} << QByteArray("GET") << QByteArray("/recordings/r1/export")
                                         << none << Reply::raw(200, {});
        row("downloadRecordingAudio") << Operation {[](APIClient &c) -> T {
            co_await c.downloadRecordingAudio(u"r1"_s);
        }} << QByteArray("GET") << QByteArray("/recordings/r1/audio-download")
                                      << none << Reply::raw(200, "audio", "audio/mp4");
        row("getProcessingStatus") << Operation {[](APIClient &c) -> T { co_await c.getProcessingStatus(u"r1"_s, 5); }}
                                   << QByteArray("GET") << QByteArray("/recordings/r1/status") << none
                                   << Reply::json(200, obj(R"({"status":"ready"})"));
        row("getTranscript") << Operation {[](APIClient &c) -> T { co_await c.getTranscript(u"r1"_s); }}
                             << QByteArray("GET") << QByteArray("/recordings/r1/transcript") << none
                             << Reply::json(200, kTranscript);
        row("getSummary") << Operation {[](APIClient &c) -> T { co_await c.getSummary(u"r1"_s); }} << QByteArray("GET")
                          << QByteArray("/recordings/r1/summary") << none << Reply::json(200, kSummary);
        row("getAudioURL") << Operation {[](APIClient &c) -> T { co_await c.getAudioURL(u"r1"_s); }}
                           << QByteArray("GET") << QByteArray("/recordings/r1/audio-url") << none
                           << Reply::json(200, obj("{\"url\":\"https://cdn/a.m4a\"}"));
        // The citation's id joins recording, start and end; the 12 in the fixture shows up as
        // 12.0. value(0) gives a default citation if the list is empty, so an empty list leads to
        // the throw and not to an access out of range. The empty question is sent as it is.
        row("askRecording") << Operation {[](APIClient &c) -> T {
            const auto answer = co_await c.askRecording(u"r1"_s, u""_s);
            if (answer.citations.value(0).id() != u"r7-12.0-15.5"_s)
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("POST")
                            << QByteArray("/recordings/r1/ask") << QByteArray(R"({"question":""})")
                            << Reply::json(200, kAnswer);
        // done is sent although it is false; leaving it out would tell the service nothing about
        // the item.
        row("updateActionItem") << Operation {[](APIClient &c) -> T {
            co_await c.updateActionItem(u"r1"_s, u"a1"_s, false);
        }} << QByteArray("PATCH")
                                << QByteArray("/recordings/r1/action-items/a1") << QByteArray(R"({"done":false})")
                                << Reply::json(200, kActionItem);
        row("createActionItem") << Operation {[](APIClient &c) -> T {
            co_await c.createActionItem(u"r1"_s, u"t"_s, u"Ann"_s);
        }} << QByteArray("POST") << QByteArray("/recordings/r1/action-items")
                                << QByteArray(R"({"owner":"Ann","text":"t"})") << Reply::json(200, kActionItem);
        row("deleteActionItem") << Operation {[](APIClient &c) -> T { co_await c.deleteActionItem(u"r1"_s, u"a1"_s); }}
                                << QByteArray("DELETE") << QByteArray("/recordings/r1/action-items/a1") << none
                                << Reply::json(200, obj(R"({"ok":true})"));
        row("createShareLink") << Operation {[](APIClient &c) -> T { co_await c.createShareLink(u"r1"_s); }}
                               << QByteArray("POST") << QByteArray("/recordings/r1/share-link") << QByteArray("{}")
                               << Reply::json(200, obj(R"({"id":"s","share_token":"tok"})"));
        row("revokeShareLink") << Operation {[](APIClient &c) -> T { co_await c.revokeShareLink(u"r1"_s); }}
                               << QByteArray("DELETE") << QByteArray("/recordings/r1/share-link") << none << noContent;

        row("askMemory") << Operation {[](APIClient &c) -> T { co_await c.askMemory(u"why?"_s); }} << QByteArray("POST")
                         << QByteArray("/memory/ask") << QByteArray(R"({"question":"why?"})")
                         << Reply::json(200, kAnswer);
        row("listAskThreads") << Operation {[](APIClient &c) -> T { co_await c.listAskThreads(); }} << QByteArray("GET")
                              << QByteArray("/memory/threads") << none << Reply::json(200, QJsonArray {kAskThread});
        row("createAskThread") << Operation {[](APIClient &c) -> T { co_await c.createAskThread(); }}
                               << QByteArray("POST") << QByteArray("/memory/threads") << QByteArray("{}")
                               << Reply::json(200, kAskThread);
        row("createAskThread in workspace")
            << Operation {[](APIClient &c) -> T { co_await c.createAskThread(u"o1"_s); }} << QByteArray("POST")
            << QByteArray("/memory/threads") << QByteArray(R"({"org_id":"o1"})") << Reply::json(200, kAskThread);
        row("getAskThread") << Operation {[](APIClient &c) -> T { co_await c.getAskThread(u"t1"_s); }}
                            << QByteArray("GET") << QByteArray("/memory/threads/t1") << none
                            << Reply::json(200, obj(R"({"id":"t1","messages":[],"created_at":"2024-05-01T10:00:00Z",
                                   "updated_at":"2024-05-01T10:00:00Z"})"));
        row("renameAskThread") << Operation {[](APIClient &c) -> T { co_await c.renameAskThread(u"t1"_s, u""_s); }}
                               << QByteArray("PATCH") << QByteArray("/memory/threads/t1")
                               << QByteArray(R"({"title":""})") << Reply::json(200, kAskThread);
        row("deleteAskThread") << Operation {[](APIClient &c) -> T { co_await c.deleteAskThread(u"t1"_s); }}
                               << QByteArray("DELETE") << QByteArray("/memory/threads/t1") << none << noContent;
        row("sendAskThreadMessage") << Operation {[](APIClient &c) -> T {
            co_await c.sendAskThreadMessage(u"t1"_s, u"q"_s);
        }} << QByteArray("POST") << QByteArray("/memory/threads/t1/messages")
                                    << QByteArray(R"({"question":"q"})")
                                    << Reply::json(200,
                                           QJsonObject {{u"thread"_s, kAskThread}, {u"user_message"_s, kAskMessage},
                                               {u"assistant_message"_s, kAskMessage}});

        row("listFolders") << Operation {[](APIClient &c) -> T { co_await c.listFolders(); }} << QByteArray("GET")
                           << QByteArray("/folders") << none << Reply::json(200, QJsonArray());
        row("createFolder") << Operation {[](APIClient &c) -> T { co_await c.createFolder(u"Work"_s); }}
                            << QByteArray("POST") << QByteArray("/folders") << QByteArray(R"({"name":"Work"})")
                            << Reply::json(200, kFolder);
        row("deleteFolder") << Operation {[](APIClient &c) -> T { co_await c.deleteFolder(u"f1"_s); }}
                            << QByteArray("DELETE") << QByteArray("/folders/f1") << none << noContent;
        row("updateFolder") << Operation {[](APIClient &c) -> T { co_await c.updateFolder(u"f1"_s, u"Home"_s); }}
                            << QByteArray("PATCH") << QByteArray("/folders/f1") << QByteArray(R"({"name":"Home"})")
                            << Reply::json(200, kFolder);
        row("moveRecordingToFolder out") << Operation {[](APIClient &c) -> T {
            co_await c.moveRecordingToFolder(u"r1"_s, std::nullopt);
        }} << QByteArray("PATCH") << QByteArray("/recordings/r1")
                                         << QByteArray("{}") << Reply::json(200, kRecording);
        row("listComments") << Operation {[](APIClient &c) -> T { co_await c.listComments(u"r1"_s); }}
                            << QByteArray("GET") << QByteArray("/recordings/r1/comments") << none
                            << Reply::json(200, QJsonArray {kComment});
        row("addComment") << Operation {[](APIClient &c) -> T { co_await c.addComment(u"r1"_s, u"Nice"_s); }}
                          << QByteArray("POST") << QByteArray("/recordings/r1/comments")
                          << QByteArray(R"({"body":"Nice"})") << Reply::json(200, kComment);
        row("deleteComment") << Operation {[](APIClient &c) -> T { co_await c.deleteComment(u"r1"_s, u"c1"_s); }}
                             << QByteArray("DELETE") << QByteArray("/recordings/r1/comments/c1") << none << noContent;
        row("listTemplates") << Operation {[](APIClient &c) -> T { co_await c.listTemplates(); }} << QByteArray("GET")
                             << QByteArray("/templates") << none << Reply::json(200, QJsonArray {kTemplate});
        row("fetchTemplates") << Operation {[](APIClient &c) -> T { co_await c.fetchTemplates(); }} << QByteArray("GET")
                              << QByteArray("/templates") << none << Reply::json(200, QJsonArray {kTemplate});
        row("generateFromTemplate") << Operation {[](APIClient &c) -> T {
            co_await c.generateFromTemplate(u"r1"_s, u"tp"_s);
        }} << QByteArray("POST") << QByteArray("/recordings/r1/templates/tp/generate")
                                    << none
                                    << Reply::json(200, obj(R"({"template_id":"tp","output":{"A":["x","y"]}})"));

        row("listDmThreads") << Operation {[](APIClient &c) -> T { co_await c.listDmThreads(); }} << QByteArray("GET")
                             << QByteArray("/dms") << none << Reply::json(200, QJsonArray {kDmThread});
        row("createDmThread") << Operation {[](APIClient &c) -> T { co_await c.createDmThread(u"o1"_s, u"u2"_s); }}
                              << QByteArray("POST") << QByteArray("/dms")
                              << QByteArray(R"({"org_id":"o1","participant_id":"u2"})") << Reply::json(200, kDmThread);
        row("listDmMessages") << Operation {[](APIClient &c) -> T { co_await c.listDmMessages(u"t1"_s); }}
                              << QByteArray("GET") << QByteArray("/dms/t1/messages") << none
                              << Reply::json(200, QJsonArray {kDmMessage});
        row("sendDmMessage") << Operation {[](APIClient &c) -> T {
            co_await c.sendDmMessage(u"t1"_s, u"hi"_s, u"r1"_s);
        }} << QByteArray("POST")
                             << QByteArray("/dms/t1/messages") << QByteArray(R"({"body":"hi","recording_ref_id":"r1"})")
                             << Reply::json(200, kDmMessage);
        row("fetchStreamToken") << Operation {[](APIClient &c) -> T {
            if (co_await c.fetchStreamToken(10) != u"ws"_s)
                throw APIError::decoding(u"wrong answer"_s);
        }} << QByteArray("GET") << QByteArray("/auth/ws-token")
                                << none << Reply::json(200, obj(R"({"token":"ws","expires_in":60})"));
        row("sendClientDiagnostics") << Operation {[](APIClient &c) -> T {
            // Arguments built before the co_await: GCC 12 destroys braced temporaries there twice.
            const QMap<QString, QString> diagnostics;
            co_await c.sendClientDiagnostics(u"r1"_s, diagnostics);
        }} << QByteArray("POST") << QByteArray("/recordings/r1/client-diag")
                                     << QByteArray("{}") << noContent;
        row("getPrivacySettings") << Operation {[](APIClient &c) -> T { co_await c.getPrivacySettings(); }}
                                  << QByteArray("GET") << QByteArray("/settings/privacy") << none
                                  << Reply::json(200, kPrivacy);
        // Two members are unset and one is false: just the false one is sent, so unset and false
        // are kept apart.
        row("updatePrivacySettings") << Operation {[](APIClient &c) -> T {
            PrivacyUpdate update {{}, {}, false};
            co_await c.updatePrivacySettings(std::move(update));
        }} << QByteArray("PATCH") << QByteArray("/settings/privacy")
                                     << QByteArray(R"({"sharing_enabled":false})") << Reply::json(200, kPrivacy);
    }

    // The catch-all route answers any method and path, so a request to the wrong place shows up in
    // the comparisons below with what was sent, not as a 404. The count of 1 rules out extra
    // requests beside the one in the row.
    void endpoints()
    {
        QFETCH(Operation, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(Reply, reply);
        m_fake.answer("*", u"*"_s, reply);
        m_token = u"tok"_s;
        auto c = client();
        const auto error = failureOf(op.run(*c));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QCOMPARE(m_fake.requestCount(), 1);
        const Request r = m_fake.lastRequest();
        QCOMPARE(r.method, method);
        // target holds the path and the query together, with the /api of the base address, which
        // the rows leave out.
        QCOMPARE(r.target, "/api" + path);
        QCOMPARE(r.body, body);
        // Expected on each request, also on a GET or DELETE without a body.
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(m_providerCalls, 1);
    }
};

QTEST_GUILESS_MAIN(TestKitClient)
#include "tst_kitclient.moc"
