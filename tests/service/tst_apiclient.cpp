// The client core over the wire: headers, paths, queries, origins, the error
// table, transport failures and answers that do not decode.
#include "service/AnswerDecoding.h"
#include "service/ScratchFolder.h"
#include "ServiceTestSupport.h"
#include "StallWatch.h"
#include "TestTime.h"
#include "../settings/SettingsTestSupport.h"
#include "../team/TeamTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <thread>
#include <tuple>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

/// The files waiting in the app's scratch folder.
QStringList scratchFiles()
{
    // Hidden and system entries are listed too, so a leftover under a dotted name or a broken link
    // still counts. Subfolders are not listed, and a folder that does not exist gives an empty
    // list as well.
    return QDir(ScratchFolder::path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Returns the permission bits together with the set-id and sticky bits, or -1 when the file cannot
// be read, so a missing file can never match an expected mode such as 0600.
int modeOf(const QString &path)
{
    // The word struct is needed because the function stat shares its name with the type; the
    // braces zero the record.
    struct stat info
    {
    };
    // encodeName gives the local 8-bit form that the system call takes. The temporary lives until
    // the end of the full expression, so its pointer is still valid during the call.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

/// The fields of a diagnostics report.
using Fields = QMap<QString, QString>;

} // namespace

// Reply is a column type in diagnosticsNeverFail_data, and QTest hands column values over through
// QMetaType. The macro specialises a global template, so it has to stand outside the anonymous
// namespace and spell the type out in full.
Q_DECLARE_METATYPE(quillet::test::Reply)

class TestAPIClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

private Q_SLOTS:
    // QTest runs this slot once, before the first test. A failed check here ends the whole run, so
    // no later test can look into, or count files in, the user's real cache.
    void initTestCase()
    {
        // The scratch folder of the app is this test's own.
        QVERIFY(m_cache.isValid());
        // The variable is set before anything in this class asks for the scratch path or builds a
        // client. Several tests require the folder to be empty at their end, which holds only if
        // no running app shares it.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        // Proves that the folder really follows the variable; otherwise the checks for leftover
        // files would be looking at some other place.
        QVERIFY(ScratchFolder::path().startsWith(m_cache.path()));
    }

    // Three states are told apart: a token, no token, and a token that is an empty string.
    // Presence has its own column because header() gives an empty array for a missing header,
    // which alone would not separate "absent" from "sent blank".
    void authorizationHeader_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("token") << std::optional<QString>(QStringLiteral("t")) << true << QByteArray("Bearer t");
        QTest::newRow("none") << std::optional<QString>() << false << QByteArray();
        // The optional is engaged although its string is empty, so the header is still sent, as
        // the scheme and its trailing space. Only a disengaged optional leaves the header out.
        QTest::newRow("empty") << std::optional<QString>(QString()) << true << QByteArray("Bearer ");
    }

    // Runs three operations that handle their answers differently (a decoded record, a body kept
    // as a file, no result) and checks that the request headers are the same for each.
    void authorizationHeader()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, present);
        QFETCH(QByteArray, expected);
        ClientFixture f(token);
        // One wildcard answer serves all three calls. Its body matters only to fetchStreamToken,
        // which decodes the token member; the export keeps the bytes as they are and the deletion
        // returns nothing.
        f.fake.answer(
            "*", QStringLiteral("*"), Reply::json(200, QJsonObject {{QStringLiteral("token"), QStringLiteral("ws")}}));
        QCOMPARE(run(f.client->fetchStreamToken()).value.value_or(QString()), QStringLiteral("ws"));
        QVERIFY(run(f.client->exportAccountData()).value);
        QVERIFY(run(f.client->deleteAccount()).ok);
        // Checked before the recorded requests are read by position: index 1 is the export and
        // index 2 the deletion only if each call sent exactly one request.
        QCOMPARE(f.fake.requestCount(), 3);
        for (const Request &r : f.fake.requests()) {
            QCOMPARE(r.header("Accept"), QByteArray("application/json"));
            QCOMPARE(r.hasHeader("Authorization"), present);
            QCOMPARE(r.header("Authorization"), expected);
        }
        // A POST without a body carries no Content-Type.
        QVERIFY(!f.fake.requests().at(1).hasHeader("Content-Type"));
        QCOMPARE(f.fake.requests().at(1).method, QByteArray("POST"));
        QCOMPARE(f.fake.requests().at(2).method, QByteArray("DELETE"));
    }

    // The fixture starts with the token "t", which must not appear in either request: the first
    // carries the replacement and the second, after the token is cleared, no header at all.
    void tokenChangesApplyToLaterRequests()
    {
        ClientFixture f;
        f.fake.answer("*", QStringLiteral("*"), Reply::empty(204));
        f.client->setToken(QStringLiteral("second"));
        QVERIFY(run(f.client->deleteAccount()).ok);
        f.client->setToken(std::nullopt);
        QVERIFY(run(f.client->deleteAccount()).ok);
        QCOMPARE(f.fake.requests().at(0).header("Authorization"), QByteArray("Bearer second"));
        QVERIFY(!f.fake.requests().at(1).hasHeader("Authorization"));
    }

    // Each row gives an identifier, a format and the exact request target expected on the wire. An
    // empty format must leave the query out altogether, with no bare "?format=" behind the path.
    void identifiersAndQueries_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("target"); // empty: refused before sending
        QTest::newRow("plain") << "rec-1"
                               << "" << QByteArray("/api/recordings/rec-1/export");
        // Unescaped, the question mark would end the path and turn the rest of the identifier into
        // a query. It becomes %3F, and the space %20.
        QTest::newRow("question mark and space") << "a?b c"
                                                 << "md" << QByteArray("/api/recordings/a%3Fb%20c/export?format=md");
        // With its slashes written as %2F the identifier remains one segment, so the leading dots
        // cannot climb out of /recordings. The segment "..%2Fx%2Fy" is not the special segment
        // "..".
        QTest::newRow("slash stays in its segment") << "../x/y"
                                                    << "" << QByteArray("/api/recordings/..%2Fx%2Fy/export");
        // A bare hash would start a fragment, which is not sent to a server at all, and a bare
        // percent sign would read as the start of an escape. They become %23 and %25.
        QTest::newRow("hash and percent") << "#50%"
                                          << "" << QByteArray("/api/recordings/%2350%25/export");
        // The letter is U+00E9, which is the two bytes C3 A9 in UTF-8, and each byte is escaped on
        // its own.
        QTest::newRow("non-ascii") << QStringLiteral("r\u00e9c") << "" << QByteArray("/api/recordings/r%C3%A9c/export");
        // Many servers read a plus sign in a query as a space, so it has to go out as %2B. The
        // ampersand and the equals sign are escaped too, or "x=1" would arrive as a second
        // parameter.
        QTest::newRow("plus in query") << "r"
                                       << "C++ &x=1"
                                       << QByteArray("/api/recordings/r/export?format=C%2B%2B%20%26x%3D1");
        // An empty identifier would leave "/recordings//export", a path with no recording in it,
        // so the call must end before anything is sent.
        QTest::newRow("empty id") << ""
                                  << "" << QByteArray();
        // Escaping cannot help for "." and "..": dots are unreserved characters, and URL
        // normalisation removes such segments. "/api/recordings/../export" would turn into
        // "/api/export", another resource, so both identifiers are refused.
        QTest::newRow("dot") << "."
                             << "" << QByteArray();
        QTest::newRow("dot dot") << ".."
                                 << "md" << QByteArray();
    }

    // Checks the raw target and then the values the fake service reads back from it, so an
    // escaping that looks right but decodes to something else fails as well.
    void identifiersAndQueries()
    {
        QFETCH(QString, id);
        QFETCH(QString, format);
        QFETCH(QByteArray, target);
        ClientFixture f;
        f.fake.answer("GET", QStringLiteral("/recordings/:id/export"), Reply::raw(200, "bytes"));
        const auto out = run(f.client->exportRecording(id, format));
        // A refused request ends in an ordinary APIError without an HTTP status, and the request
        // count shows that nothing reached the service.
        if (target.isEmpty()) {
            QCOMPARE(out.code(), QStringLiteral("BAD_URL"));
            QCOMPARE(out.error->message(), QStringLiteral("Invalid request URL."));
            QVERIFY(!out.error->httpStatus());
            QCOMPARE(f.fake.requestCount(), 0);
            return;
        }
        QCOMPARE(contentOf(out.value), QByteArray("bytes"));
        QCOMPARE(f.fake.lastRequest().target, target);
        QCOMPARE(f.fake.lastRequest().param(QStringLiteral("id")), id);
        // For an empty format the query has no such key, and value_or turns that into the empty
        // string the row expects.
        QCOMPARE(f.fake.lastRequest().queryValue(QStringLiteral("format")).value_or(QString()), format);
    }

    // Plain HTTP is accepted for the loopback rows only. The other bases must be refused before
    // sending, and the trailing slash must make no difference to the path.
    void baseURLs_data()
    {
        QTest::addColumn<QString>("base"); // %1 is the fake's port
        QTest::addColumn<bool>("sent");
        QTest::newRow("loopback http") << "http://127.0.0.1:%1/api" << true;
        QTest::newRow("trailing slash") << "http://127.0.0.1:%1/api/" << true;
        QTest::newRow("localhost") << "http://localhost:%1/api" << true;
        // The host is not a loopback one, so plain HTTP would carry the bearer token over a
        // network in clear text.
        QTest::newRow("remote http") << "http://example.com:%1/api" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1:%1/api" << false;
        QTest::newRow("relative") << "/api" << false;
    }

    void baseURLs()
    {
        QFETCH(QString, base);
        QFETCH(bool, sent);
        ClientFixture f;
        f.fake.answer("DELETE", QStringLiteral("/account"), Reply::empty(204));
        // The fixture's own address is replaced, so this also covers setBaseURL on a client that
        // already exists. The port is filled in only where the row has a place for it, because
        // QString::arg warns when there is none.
        f.client->setBaseURL(QUrl(base.contains(QLatin1String("%1")) ? base.arg(f.fake.port()) : base));
        const auto out = run(f.client->deleteAccount());
        if (!sent) {
            QCOMPARE(out.code(), QStringLiteral("BAD_URL"));
            return;
        }
        QVERIFY(out.ok);
        // The same target is expected with and without the trailing slash in the base, so joining
        // must not produce "/api//account".
        QCOMPARE(f.fake.lastRequest().target, QByteArray("/api/account"));
    }

    // Two fake services on different ports are two origins. The first sends one download to the
    // other service and one to another path of its own; only the second may be followed.
    void redirectsStayOnTheSameOrigin()
    {
        ClientFixture f;
        // Answers any request with a success, so a redirect followed by mistake would show both as
        // a request here and as a download that succeeds.
        FakeService other;
        QVERIFY(other.start());
        other.answer("*", QStringLiteral("*"), Reply::raw(200, "elsewhere"));
        f.fake.answer("GET", QStringLiteral("/recordings/away/audio-download"),
            Reply::empty(302).header("Location", other.baseUrl().toEncoded() + "/steal"));
        // The Location is a bare path, which resolves against the request's own origin, so scheme,
        // host and port stay the same.
        f.fake.answer("GET", QStringLiteral("/recordings/near/audio-download"),
            Reply::empty(307).header("Location", "/api/moved"));
        f.fake.answer("GET", QStringLiteral("/moved"), Reply::raw(200, "here"));

        const auto away = run(f.client->downloadRecordingAudio(QStringLiteral("away")));
        // Not a single request may reach the other service, since a request there could carry the
        // bearer token along.
        QCOMPARE(other.requestCount(), 0);
        // The redirect that is not followed becomes the outcome itself: 302 is no success and has
        // no entry of its own in the error table, so it gets the general code and keeps its
        // status.
        QCOMPARE(away.code(), QStringLiteral("SERVER_ERROR"));
        QCOMPARE(away.error->httpStatus(), 302);

        const auto near = run(f.client->downloadRecordingAudio(QStringLiteral("near")));
        QCOMPARE(contentOf(near.value), QByteArray("here"));
        // The last request recorded is the one for /api/moved, so this shows that the token goes
        // along when the origin stays the same.
        QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer t"));
    }

    // Code and message are settled independently: each comes from the "detail" member if that
    // holds a usable one, and otherwise from the HTTP status. authRequired is expected for status
    // 401 and for the code AUTH_REQUIRED.
    void errorTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code"); // "<success>" for a 2xx
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("authRequired");
        const QString serverError = QStringLiteral("Something went wrong. Please try again.");
        QTest::newRow("200") << 200 << QByteArray("{}") << "<success>"
                             << "" << false;
        QTest::newRow("299") << 299 << QByteArray() << "<success>"
                             << "" << false;
        QTest::newRow("300") << 300 << QByteArray() << "SERVER_ERROR" << serverError << false;
        // Only 422 stands for a validation failure in this table; 400 gets the same general code
        // as a 500.
        QTest::newRow("400 is not validation") << 400 << QByteArray() << "SERVER_ERROR" << serverError << false;
        QTest::newRow("401 empty") << 401 << QByteArray() << "AUTH_REQUIRED"
                                   << "Please sign in to continue." << true;
        // The service's own code replaces AUTH_REQUIRED, yet the outcome still asks for a sign-in
        // because the status is 401. The sentence is the status's, as the body brings none.
        QTest::newRow("401 own code") << 401 << QByteArray("{\"detail\":{\"code\":\"TOKEN_EXPIRED\"}}")
                                      << "TOKEN_EXPIRED"
                                      << "Please sign in to continue." << true;
        // The reverse of the row before: the status alone would mean FORBIDDEN, but the code in
        // the body is enough to ask for a sign-in.
        QTest::newRow("auth code on 403")
            << 403 << QByteArray("{\"detail\":{\"code\":\"AUTH_REQUIRED\",\"message\":\"m\"}}") << "AUTH_REQUIRED"
            << "m" << true;
        QTest::newRow("403") << 403 << QByteArray() << "FORBIDDEN"
                             << "You don't have access to that." << false;
        // A detail that is a plain string is taken as the message, while the code still comes from
        // the status.
        QTest::newRow("404 string detail") << 404 << QByteArray("{\"detail\":\"No such recording\"}") << "NOT_FOUND"
                                           << "No such recording" << false;
        QTest::newRow("413") << 413 << QByteArray() << "FILE_TOO_LARGE"
                             << "That file is larger than your plan allows." << false;
        QTest::newRow("415") << 415 << QByteArray() << "UNSUPPORTED_MEDIA"
                             << "That file type isn't supported. Try MP3, M4A, WAV, or MP4." << false;
        // Here detail is a list of problems, neither a string nor an object, so neither code nor
        // message can be taken from it and both fall back to those of the status.
        QTest::newRow("422 array detail")
            << 422 << QByteArray("{\"detail\":[{\"loc\":[\"body\"],\"msg\":\"x\"}]}") << "VALIDATION_ERROR"
            << "Something about that request wasn't right." << false;
        QTest::newRow("429") << 429 << QByteArray() << "RATE_LIMITED"
                             << "Too many requests. Give it a moment." << false;
        QTest::newRow("500 html") << 500 << QByteArray("<html><body>Oops</body></html>") << "SERVER_ERROR"
                                  << serverError << false;
        QTest::newRow("502 object detail")
            << 502 << QByteArray("{\"detail\":{\"code\":\"UPSTREAM\",\"message\":\"Later.\"}}") << "UPSTREAM"
            << "Later." << false;
        QTest::newRow("code only") << 404 << QByteArray("{\"detail\":{\"code\":\"GONE\"}}") << "GONE"
                                   << "We couldn't find that." << false;
        QTest::newRow("message only") << 404 << QByteArray("{\"detail\":{\"message\":\"Moved on.\"}}") << "NOT_FOUND"
                                      << "Moved on." << false;
        // A code that is not a string is ignored without spoiling the message beside it.
        QTest::newRow("numeric code") << 429 << QByteArray("{\"detail\":{\"code\":7,\"message\":\"Slow down.\"}}")
                                      << "RATE_LIMITED"
                                      << "Slow down." << false;
        // A blank sentence is none: the status's own is shown.
        QTest::newRow("empty string detail") << 404 << QByteArray("{\"detail\":\"\"}") << "NOT_FOUND"
                                             << "We couldn't find that." << false;
        QTest::newRow("blank string detail") << 404 << QByteArray("{\"detail\":\"  \"}") << "NOT_FOUND"
                                             << "We couldn't find that." << false;
        QTest::newRow("code with an empty message")
            << 404 << QByteArray("{\"detail\":{\"code\":\"NOT_FOUND\",\"message\":\"\"}}") << "NOT_FOUND"
            << "We couldn't find that." << false;
        // Doubled backslashes leave the escapes to the JSON parser, so the message arrives as six
        // characters: zero-width ones, a soft hyphen, a direction mark and a control character.
        // Trimming white space alone would not find it blank.
        QTest::newRow("message of invisible characters")
            << 404
            << QByteArray(
                   "{\"detail\":{\"code\":\"NOT_FOUND\",\"message\":\"\\u200b\\ufeff\\u2060\\u00ad\\u200e\\u0001\"}}")
            << "NOT_FOUND"
            << "We couldn't find that." << false;
        // Judged by characters, not by their halves: tags and musical format
        // characters past the first plane, and letters that draw as blanks.
        QTest::newRow("message of invisible characters past the first plane")
            << 404
            << QByteArray(
                   R"({"detail":{"code":"NOT_FOUND","message":"\udb40\udc01\udb40\udc7f\ud834\udd73\ud834\udd7a"}})")
            << "NOT_FOUND"
            << "We couldn't find that." << false;
        // These are filler letters, the blank Braille pattern, a combining joiner and variation
        // selectors. Some of them count as letters or symbols by category, so a test by category
        // alone would take the message for visible text.
        QTest::newRow("message of blank letters")
            << 404
            << QByteArray(
                   R"({"detail":{"code":"NOT_FOUND","message":"\u3164\u115f\u1160\uffa0\u2800\u034f\ufe0f\udb40\udd00"}})")
            << "NOT_FOUND"
            << "We couldn't find that." << false;
        // Default-ignorable characters, assigned or not, draw nothing either.
        QTest::newRow("message of Mongolian and Khmer ignorables")
            << 404 << QByteArray(R"({"detail":{"code":"NOT_FOUND","message":"\u180b\u180c\u180d\u180f\u17b4\u17b5"}})")
            << "NOT_FOUND"
            << "We couldn't find that." << false;
        QTest::newRow("message of unassigned ignorables")
            << 404
            << QByteArray(
                   R"({"detail":{"code":"NOT_FOUND","message":"\u2065\ufff0\ufff4\ufff8\udb40\udc00\udb40\udc80\udb40\udcff\udb40\uddf0\udb43\udfff"}})")
            << "NOT_FOUND"
            << "We couldn't find that." << false;
        // A message with anything visible in it is kept exactly as sent. The ignorable characters
        // around the letters are not stripped.
        QTest::newRow("letter among ignorables")
            << 404 << QByteArray(R"({"detail":{"code":"NOT_FOUND","message":"\u180bOk\ufff0"}})") << "NOT_FOUND"
            << QStringLiteral("\u180bOk\ufff0") << false;
        // The same tag characters that make a message blank on their own belong to a visible one
        // here: U+1F3F4 is drawn, so the whole sequence has to come through untouched.
        QTest::newRow("flag written with tags")
            << 404 << QByteArray(R"({"detail":{"code":"NOT_FOUND","message":"\ud83c\udff4\udb40\udc67\udb40\udc7f"}})")
            << "NOT_FOUND" << QStringLiteral("\U0001F3F4\U000E0067\U000E007F") << false;
        QTest::newRow("blank message on 401")
            << 401 << QByteArray("{\"detail\":{\"message\":\"\\t\\n\"}}") << "AUTH_REQUIRED"
            << "Please sign in to continue." << true;
        // An empty code and an empty message are treated differently: the code is a string and is
        // taken as it is, while the blank message gives way to the sentence of the status.
        QTest::newRow("empty code and message")
            << 500 << QByteArray("{\"detail\":{\"code\":\"\",\"message\":\"\"}}") << "" << serverError << false;
        // Only the detail member is consulted, so members of the same names at the top level
        // change nothing.
        QTest::newRow("top-level code ignored")
            << 403 << QByteArray("{\"code\":\"X\",\"message\":\"Y\"}") << "FORBIDDEN"
            << "You don't have access to that." << false;
        QTest::newRow("null detail") << 404 << QByteArray("{\"detail\":null}") << "NOT_FOUND"
                                     << "We couldn't find that." << false;
        QTest::newRow("array body") << 404 << QByteArray("[]") << "NOT_FOUND"
                                    << "We couldn't find that." << false;
        // Only the start of an error body is read: a 10 MB one is cut short
        // (no longer JSON). A message within that comes whole, for screens to
        // cut where they lay it out.
        QTest::newRow("10 MB body") << 500 << "{\"detail\":\"" + QByteArray(10 * 1024 * 1024, 'a') + "\"}"
                                    << "SERVER_ERROR" << serverError << false;
        // 1000 characters come through in full, which pairs with the row before: the bound is on
        // the bytes read, not on the length of a message.
        QTest::newRow("long message") << 404 << "{\"detail\":\"" + QByteArray(1000, 'a') + "\"}"
                                      << "NOT_FOUND" << QString(1000, u'a') << false;
        // 20000 characters inside a coded detail still fit the part that is read. Code and message
        // both come from the body here.
        QTest::newRow("long coded message")
            << 409 << "{\"detail\":{\"code\":\"CONFLICT\",\"message\":\"" + QByteArray(20000, 'b') + "\"}}"
            << "CONFLICT" << QString(20000, u'b') << false;
    }

    // deleteAccount is used because it reads nothing from a successful answer. The outcome then
    // depends on the status and the error body alone, and the rows with a 2xx cannot fail in
    // decoding.
    void errorTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, authRequired);
        ClientFixture f;
        f.fake.answer("DELETE", QStringLiteral("/account"), Reply::raw(status, body, "application/json"));
        const auto out = run(f.client->deleteAccount());
        QCOMPARE(out.code(), code);
        // A success has no error to look into, and its code was compared above, so the other
        // columns are left empty in those rows.
        if (!out.error)
            return;
        QCOMPARE(out.error->message(), message);
        QCOMPARE(out.error->errorDescription(), message);
        // The status is kept even where the body supplied its own code, so callers can still tell
        // a 404 from a 500.
        QCOMPARE(out.error->httpStatus(), std::optional<int>(status));
        QCOMPARE(out.error->isAuthRequired(), authRequired);
    }

    // What a screen shows for a failed operation: the service's own sentence
    // when it sent one, the screen's own otherwise.
    void screenSentences_data()
    {
        // Any value other than the two words is served as the body of a real 404, so the APIError
        // is one the client built and not one made up by the test.
        QTest::addColumn<QString>("failure"); // "none", "other" or an error body for a 404
        QTest::addColumn<QString>("expected");
        QTest::newRow("service sentence") << R"({"detail":"No such recording"})"
                                          << "No such recording";
        QTest::newRow("status sentence") << ""
                                         << "We couldn't find that.";
        QTest::newRow("empty sentence") << R"({"detail":""})"
                                        << "We couldn't find that.";
        QTest::newRow("blank sentence") << R"({"detail":{"code":"GONE","message":"  "}})"
                                        << "We couldn't find that.";
        // The exception's own text, "disk full", must not reach the screen; only an APIError
        // carries a sentence meant for the user.
        QTest::newRow("not a service error") << "other"
                                             << "Couldn't delete it.";
        QTest::newRow("no failure") << "none"
                                    << "Couldn't delete it.";
    }

    // Builds the exception pointer a screen would hold after a failure and asks messageOf for the
    // sentence, with the screen's own as the fallback.
    void screenSentences()
    {
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        // Stays null in the row "none", so messageOf is also asked about an operation for which no
        // exception is held and must give the fallback there.
        std::exception_ptr thrown;
        if (failure == QLatin1String("other")) {
            thrown = std::make_exception_ptr(std::runtime_error("disk full"));
        } else if (failure != QLatin1String("none")) {
            ClientFixture f;
            f.fake.answer("DELETE", QStringLiteral("/account"), Reply::raw(404, failure.toUtf8(), "application/json"));
            const auto out = run(f.client->deleteAccount());
            QVERIFY(out.error);
            // The error is copied into the exception pointer, so it outlives both the outcome and
            // the fixture, which end with this block.
            thrown = std::make_exception_ptr(*out.error);
        }
        QCOMPARE(APIError::messageOf(thrown, QStringLiteral("Couldn't delete it.")), expected);
    }

    // Errors made by the client itself have no answer behind them, so they bring fixed sentences,
    // no status and no request to sign in.
    void clientErrorsHaveNoStatus()
    {
        QVERIFY(!APIError::network().isAuthRequired());
        QVERIFY(!APIError::decoding().httpStatus());
        QCOMPARE(APIError::network().message(),
            QStringLiteral("Couldn't reach the server. Check your connection and try again."));
        QCOMPARE(APIError::decoding().message(), QStringLiteral("We received an unexpected response from the server."));
    }

    // An optional EmptyResponse separates three cases: JSON null gives no value, any other valid
    // JSON gives one, and bytes that are not JSON throw.
    void emptyAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "none", "value" or "fails"
        QTest::newRow("null") << QByteArray("null") << "none";
        QTest::newRow("object") << QByteArray("{}") << "value";
        QTest::newRow("number") << QByteArray("5") << "value";
        // Zero bytes are not a JSON document, so this is a failure and not the same as null.
        QTest::newRow("empty") << QByteArray() << "fails";
        QTest::newRow("not json") << QByteArray("<p>") << "fails";
    }

    void emptyAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QString got;
        try {
            // The optional converts to true when it holds a value, whatever the JSON was; for null
            // it is disengaged.
            got = quilletkit::json::decodeBytes<std::optional<EmptyResponse>>(body) ? QStringLiteral("value")
                                                                                    : QStringLiteral("none");
        } catch (const quilletkit::json::DecodeError &) {
            got = QStringLiteral("fails");
        }
        QCOMPARE(got, expected);
    }

    // Each mode breaks the exchange at another point, from no connection at all to a success
    // status with an unusable body. All of them must end in the same NETWORK_ERROR.
    void transportFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("service down") << "down";
        QTest::newRow("dropped before answering") << "drop";
        QTest::newRow("dropped mid-answer") << "half";
        QTest::newRow("short time-out") << "stall";
        QTest::newRow("success with a damaged body") << "damaged";
    }

    // After the failure the same client makes a second, successful request. That shows a broken
    // connection or a shortened time-out does not outlive the call it belonged to.
    void transportFailures()
    {
        QFETCH(QString, mode);
        ClientFixture f;
        const QString path = QStringLiteral("/auth/ws-token");
        const Reply ok = Reply::json(200, QJsonObject {{QStringLiteral("token"), QStringLiteral("ws")}});
        std::optional<double> timeout;
        // The drop mode sets a standing answer where the others use answerOnce: with a single one,
        // the transport's retry would be met by something other than a drop.
        if (mode == QLatin1String("down"))
            f.fake.stopListening();
        else if (mode == QLatin1String("drop"))
            f.fake.answer("GET", path, Reply::drop()); // the transport retries once by itself
        else if (mode == QLatin1String("half"))
            f.fake.answerOnce("GET", path, Reply::dropMidBody(200, ok.body, 5));
        else if (mode == QLatin1String("damaged"))
            f.fake.answerOnce(
                "GET", path, Reply::raw(200, "not gzip at all", "application/json").header("Content-Encoding", "gzip"));
        else {
            // The service takes the request and stays silent, so only the 0.2 s time-out can end
            // the call. The other modes leave the time-out unset and run with the default.
            f.fake.answerOnce("GET", path, Reply::stall());
            timeout = 0.2;
        }
        const auto out = run(f.client->fetchStreamToken(timeout));
        QCOMPARE(out.code(), QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(
            out.error->message(), QStringLiteral("Couldn't reach the server. Check your connection and try again."));
        // In the "half" and "damaged" modes a 200 had already arrived. It is not reported, because
        // the failure lies in the transfer and not in the answer.
        QVERIFY(!out.error->httpStatus());

        // The next request of the same client is unaffected (and, after a short
        // time-out, is given the default again: a slower answer still arrives).
        QVERIFY(f.fake.resume());
        // The delay goes on a copy, as ok is const. At 400 ms it is twice the short time-out, so a
        // 0.2 s limit left over from the stalled call would fail this request.
        Reply slow = ok;
        f.fake.answer("GET", path, slow.after(400ms));
        QCOMPARE(run(f.client->fetchStreamToken()).value.value_or(QString()), QStringLiteral("ws"));
    }

    // A request's time-out ends a silence, not a long answer: over every
    // stretch as long as the time-out an answer must also bring a few KiB, so
    // a trickle ends while a slow but steady answer of any length finishes.
    // With a 3 s time-out in place of the default 60 s, every rate here is
    // twenty times the one it stands for.
    void slowAnswers_data()
    {
        // The rate of a row is pieceBytes / everyMs. For the first row, 20 KiB every 10 ms is
        // about 2000 KiB/s, one twentieth of which is the 100 KiB/s in its name, and its 10 MB
        // take nearly 5 s, longer than the 3 s time-out.
        QTest::addColumn<int>("padding"); // bytes of answer beyond the token
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<QString>("code");
        // 10 MB at 100 KiB/s: 100 s, far past the time-out.
        QTest::newRow("10 MB at 100 KiB/s") << 10'000'000 << 20 * 1024 << 10 << u"<success>"_qs;
        // Slow in bytes per second but short: a few dozen bytes in pieces of 8 are through in a
        // fraction of a second, before a single 3 s stretch has passed, so the demand for a few
        // KiB does not apply.
        QTest::newRow("short, in small pieces") << 20 << 8 << 20 << u"<success>"_qs;
        // A byte every 5 s (the whole answer would take over half an hour).
        QTest::newRow("a byte every 5 s") << 400 << 1 << 250 << u"NETWORK_ERROR"_qs;
        // 8 bytes every 20 ms make 400 bytes a second, about 1200 in a 3 s stretch. Data never
        // stops for long, so a time-out that only watched for silence would let this one through.
        QTest::newRow("a few bytes a second") << 4000 << 8 << 20 << u"NETWORK_ERROR"_qs;
    }

    // The padding goes into a member of its own, so the answer can be made any length while the
    // token that is decoded stays the same.
    void slowAnswers()
    {
        QFETCH(int, padding);
        QFETCH(int, pieceBytes);
        QFETCH(int, everyMs);
        QFETCH(QString, code);
        ClientFixture f;
        const QString path = QStringLiteral("/auth/ws-token");
        const QJsonObject answer {{u"token"_qs, u"ws"_qs}, {u"pad"_qs, QString(padding, u'x')}};
        f.fake.answer("GET", path, Reply::json(200, answer).trickle(pieceBytes, std::chrono::milliseconds(everyMs)));
        // Started before the request, so the bound on a failing row covers the whole call,
        // connection included.
        QElapsedTimer clock;
        clock.start();
        const auto out = run(f.client->fetchStreamToken(3));
        QCOMPARE(out.code(), code);
        if (out.value)
            QCOMPARE(*out.value, u"ws"_qs);
        else // about one time-out, where the trickle would take minutes
            QVERIFY2(clock.elapsed() < within(15000), qPrintable(QString::number(clock.elapsed())));
    }

    // Every row is a 2xx, so the error table does not apply. The body is empty, is not complete
    // JSON, or is JSON of a shape that has no token string in it.
    void answersThatDoNotDecode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << 200 << QByteArray();
        QTest::newRow("204") << 204 << QByteArray();
        QTest::newRow("not json") << 200 << QByteArray("<html>hi</html>");
        QTest::newRow("truncated") << 200 << QByteArray("{\"token\":\"ab");
        QTest::newRow("null") << 200 << QByteArray("null");
        QTest::newRow("missing member") << 200 << QByteArray("{}");
        QTest::newRow("null member") << 200 << QByteArray("{\"token\":null}");
        QTest::newRow("wrong type") << 200 << QByteArray("{\"token\":5}");
        QTest::newRow("array") << 200 << QByteArray("[{\"token\":\"x\"}]");
    }

    // Such an answer gives DECODING_ERROR without a status: the transfer was whole and the service
    // reported success, so neither a network error nor an HTTP failure would describe it.
    void answersThatDoNotDecode()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ClientFixture f;
        f.fake.answer("GET", QStringLiteral("/auth/ws-token"), Reply::raw(status, body, "application/json"));
        const auto out = run(f.client->fetchStreamToken());
        QCOMPARE(out.code(), QStringLiteral("DECODING_ERROR"));
        QVERIFY(!out.error->httpStatus());
    }

    // A list the service sends without pages is read whole however long it
    // is, whether it is the answer or a member of it: only the answer's size
    // in bytes is bounded.
    void longLists_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("code");
        QTest::newRow("a few") << 3 << u"<success>"_qs;
        QTest::newRow("thousands") << 5001 << u"<success>"_qs;
        QTest::newRow("tens of thousands") << 20000 << u"<success>"_qs;
    }

    // The same count is used for a list that is the whole answer (the vocabulary) and for one
    // nested in a record (the members of an organisation), since the two are decoded along
    // different ways.
    void longLists()
    {
        QFETCH(int, count);
        QFETCH(QString, code);
        QJsonArray words;
        QJsonArray members;
        for (int i = 0; i < count; ++i) {
            words.append(wordJson(QString::number(i), u"w"_qs));
            members.append(memberJson(QString::number(i), u"m"_qs, u"member"_qs, u"m"_qs));
        }
        ClientFixture f;
        f.fake.answer("GET", QStringLiteral("/settings/vocabulary"), Reply::json(200, words));
        f.fake.answer("GET", QStringLiteral("/orgs/o1"), Reply::json(200, orgDetailJson("o1", "member", members, {})));
        const auto list = run(f.client->listVocabulary());
        QCOMPARE(list.code(), code);
        // The size is compared with 0 when there is no value, so the line holds for a failing code
        // as well and never reads a disengaged optional.
        QCOMPARE(list.value.value_or(QList<VocabularyWord>()).size(), list.value ? count : 0);
        const auto detail = run(f.client->getOrg(QStringLiteral("o1")));
        QCOMPARE(detail.code(), code);
    }

    // A page is read whole, however much more than asked for the service
    // sent: every item decodes, or the answer fails.
    void pageIsDecodedWhole()
    {
        QJsonArray items;
        for (int i = 0; i < 5; ++i)
            items.append(recordingJson(QString::number(i), u"R"_qs, u"ready"_qs));
        ClientFixture f;
        f.fake.answer("GET", QStringLiteral("/recordings"), Reply::json(200, recordingPageJson(items)));
        // Asks for 3 while 5 are sent: all 5 must be there, neither cut to the number asked for
        // nor refused for exceeding it.
        const auto page = run(f.client->listRecordings(std::nullopt, std::nullopt, 3, 0));
        QCOMPARE(page.code(), u"<success>"_qs);
        QCOMPARE(page.value->items.size(), 5);
        // A bare number is not a recording. It stands in sixth place, beyond the 3 asked for, so a
        // reader that stopped early would miss it and report a success.
        items.append(7);
        f.fake.answer("GET", QStringLiteral("/recordings"), Reply::json(200, recordingPageJson(items)));
        QCOMPARE(run(f.client->listRecordings(std::nullopt, std::nullopt, 3, 0)).code(), u"DECODING_ERROR"_qs);
    }

    // Covers operations that return nothing and those that return a file. Neither looks at the
    // form of a successful body, but an error status must still end them as an APIError.
    void answersWithoutDecoding()
    {
        ClientFixture f;
        f.fake.answer("*", QStringLiteral("*"), Reply::empty(204));
        QVERIFY(run(f.client->deleteRecording(QStringLiteral("r"))).ok);
        const auto empty = run(f.client->downloadRecordingAudio(QStringLiteral("r")));
        // Checked on its own because contentOf gives an empty array for a failed download too;
        // only the engaged value shows that a 204 counts as a success.
        QVERIFY(empty.value);
        QCOMPARE(contentOf(empty.value), QByteArray());
        // Replaces the standing wildcard answer. HTML would fail to decode as a record, so the two
        // calls that follow succeed only if no decoding is tried.
        f.fake.answer("*", QStringLiteral("*"), Reply::html(200, "<p>whatever</p>"));
        QVERIFY(run(f.client->deleteFolder(QStringLiteral("f"))).ok);
        QCOMPARE(contentOf(run(f.client->exportAccountData()).value), QByteArray("<p>whatever</p>"));
        f.fake.answer("*", QStringLiteral("*"), Reply::error(404, QStringLiteral("gone")));
        QCOMPARE(run(f.client->downloadRecordingAudio(QStringLiteral("r"))).code(), QStringLiteral("NOT_FOUND"));
        QCOMPARE(
            run(f.client->deleteComment(QStringLiteral("r"), QStringLiteral("c"))).code(), QStringLiteral("NOT_FOUND"));
    }

    // Files the user saves are sized by the service: an answer announcing far
    // more than it sends sets nothing aside for the announced length and fails
    // as a broken transfer, whichever file it is.
    void filesAnnouncingHugeLengthsFail_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("length");
        QTest::newRow("audio, 10^13") << QByteArray("GET") << "/recordings/r/audio-download"
                                      << QByteArray("10000000000000");
        // Just below 2^63 (about 9.22 * 10^18), so the length still fits a signed 64-bit number
        // and is not turned down merely for being unreadable.
        QTest::newRow("audio, 9*10^18") << QByteArray("GET") << "/recordings/r/audio-download"
                                        << QByteArray("9000000000000000000");
        QTest::newRow("export, 10^13") << QByteArray("GET") << "/recordings/r/export" << QByteArray("10000000000000");
        QTest::newRow("account data, 10^13") << QByteArray("POST") << "/account/export" << QByteArray("10000000000000");
    }

    // Method and path both come from the row, and the test picks the matching client call from
    // them before checking the code and the scratch folder.
    void filesAnnouncingHugeLengthsFail()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, length);
        ClientFixture f;
        // Five bytes arrive and then the connection drops, under a head that announces the row's
        // length. Success would mean that the announced length was not compared with what came.
        f.fake.answer(method, path, Reply::dropMidBody(200, "short", 5).header("Content-Length", length));
        // Two of the paths end in "/export", so the method is needed as well: GET is the export of
        // a recording and POST that of the account.
        QString code;
        if (path.endsWith(u"/audio-download"))
            code = run(f.client->downloadRecordingAudio(QStringLiteral("r"))).code();
        else if (path.endsWith(u"/export") && method == "GET")
            code = run(f.client->exportRecording(QStringLiteral("r"), QStringLiteral("md"))).code();
        else
            code = run(f.client->exportAccountData()).code();
        QCOMPARE(code, QStringLiteral("NETWORK_ERROR"));
        // Retried for a while, because the file may be removed a little after the operation has
        // ended.
        QTRY_COMPARE(scratchFiles(), QStringList());
    }

    // No coding is asked for: of a compressed answer libcurl cannot tell
    // whether its stream reached its end (one cut inside its length would
    // pass for whole), nor bound what it unpacks. A success that comes in a
    // coding anyway is a network failure, a record and a file alike.
    void codedAnswersFail()
    {
        ClientFixture f;
        // qCompress puts four bytes with the unpacked length before its zlib stream. Without them
        // the rest is a valid HTTP "deflate" body, so the client has no damaged data to object to,
        // only the coding.
        const auto deflated = [](const QByteArray &text) { return qCompress(text).mid(4); };
        const QByteArray body = pattern(300 * 1024);
        f.fake.answer("GET", QStringLiteral("/auth/ws-token"),
            Reply::raw(200, deflated(R"({"token":"ws"})"), "application/json").header("Content-Encoding", "deflate"));
        f.fake.answer("POST", QStringLiteral("/account/export"),
            Reply::raw(200, deflated(body), "application/json").header("Content-Encoding", "deflate"));
        QCOMPARE(run(f.client->fetchStreamToken()).code(), QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(run(f.client->exportAccountData()).code(), QStringLiteral("NETWORK_ERROR"));
        // One request for each call: an answer in a coding is not asked for a second time.
        QCOMPARE(f.fake.requestCount(), 2);
        for (const Request &request : f.fake.requests())
            QCOMPARE(request.header("Accept-Encoding"), QByteArray());
    }

    // The head says where an answer ends. An interim head (102, 103) is never
    // the answer: the one behind it is read. A body with neither a length nor
    // chunks ends where the connection closes; a length that is not plainly
    // one number cannot be trusted with the body (one cut short or run on
    // would pass for the whole) and is a network failure, for a record and a
    // file alike.
    void heads_data()
    {
        // The answers are written out byte by byte, since the cases turn on details of the head
        // that a normal reply builder would get right by itself.
        QTest::addColumn<bool>("download");
        QTest::addColumn<QByteArray>("wire"); // the whole answer; the connection closes after it
        QTest::addColumn<QString>("code");
        // The length matters: it is the 14 in the heads below and the hexadecimal "e" of the
        // chunked answer.
        const QByteArray body = R"({"token":"ws"})"; // 14 bytes
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        // The bad lengths each mislead in another way: 0x50 reads as 0 up to its x, 7,7 as half
        // the body, and +14 is even the true length in a form that is not allowed. In the
        // malformed head, a parser that gave up at the bad line would miss the length of 80 and
        // take the 14 bytes for a whole answer.
        const QList<std::tuple<const char *, QByteArray, QString>> answers {
            {"plain length", ok + "Content-Length: 14\r\n\r\n" + body, u"<success>"_qs},
            {"chunks", ok + "Transfer-Encoding: chunked\r\n\r\ne\r\n" + body + "\r\n0\r\n\r\n", u"<success>"_qs},
            {"102 before the answer", "HTTP/1.1 102 Processing\r\n\r\n" + ok + "Content-Length: 14\r\n\r\n" + body,
                u"<success>"_qs},
            {"103 before the answer",
                "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + ok + "Content-Length: 14\r\n\r\n"
                    + body,
                u"<success>"_qs},
            {"hexadecimal length", ok + "Content-Length: 0x50\r\n\r\n" + body, u"NETWORK_ERROR"_qs},
            {"length given twice", ok + "Content-Length: 7,7\r\n\r\n" + body, u"NETWORK_ERROR"_qs},
            {"signed length", ok + "Content-Length: +14\r\n\r\n" + body, u"NETWORK_ERROR"_qs},
            {"length past 2^63", ok + "Content-Length: 99999999999999999999\r\n\r\n" + body, u"NETWORK_ERROR"_qs},
            {"malformed line before the length",
                ok + "X-Trace: 1\r\nnot a header line\r\nContent-Length: 80\r\n\r\n" + body, u"NETWORK_ERROR"_qs},
            {"interim head alone", "HTTP/1.1 199 Wait\r\n\r\n", u"NETWORK_ERROR"_qs},
            {"no length", ok + "\r\n" + body, u"<success>"_qs},
            {"cut short", ok + "Content-Length: 80\r\n\r\n" + body, u"NETWORK_ERROR"_qs},
        };
        // Each answer is run twice, as a record and as a file, which makes 24 rows with names such
        // as "file: cut short".
        for (const bool download : {false, true}) {
            for (const auto &[name, wire, code] : answers)
                QTest::addRow("%s: %s", download ? "file" : "record", name) << download << wire << code;
        }
    }

    // The expected code is the same on both ways. For a file that failed, the scratch folder must
    // also be empty again; after a success that cannot be asked, as the outcome still holds the
    // file.
    void heads()
    {
        QFETCH(bool, download);
        QFETCH(QByteArray, wire);
        QFETCH(QString, code);
        ClientFixture f;
        if (download) {
            f.fake.answer("GET", QStringLiteral("/recordings/r/audio-download"), Reply::wire(wire));
            const auto out = run(f.client->downloadRecordingAudio(QStringLiteral("r")));
            QCOMPARE(out.code(), code);
            if (out.value)
                QCOMPARE(contentOf(out.value), QByteArray(R"({"token":"ws"})"));
            else
                QTRY_COMPARE(scratchFiles(), QStringList());
        } else {
            f.fake.answer("GET", QStringLiteral("/auth/ws-token"), Reply::wire(wire));
            const auto out = run(f.client->fetchStreamToken());
            QCOMPARE(out.code(), code);
            if (out.value)
                QCOMPARE(*out.value, u"ws"_qs);
        }
    }

    // A file's body goes into a private file of the scratch folder, which is
    // removed once nobody holds it; a refused answer leaves no file behind.
    void filesArriveInAPrivateScratchFile()
    {
        ClientFixture f;
        // Three bytes more than 3 MiB, so the last piece is an odd one, and pattern() makes a lost
        // or swapped piece show in the comparison.
        const QByteArray body = pattern(3 * 1024 * 1024 + 3);
        f.fake.answer("GET", QStringLiteral("/recordings/r/audio-download"), Reply::raw(200, body, "audio/mpeg"));
        auto audio = run(f.client->downloadRecordingAudio(QStringLiteral("r")));
        QVERIFY(audio.value && *audio.value);
        QCOMPARE(contentOf(audio.value), body);
        // Moved out and the outcome cleared, so that this pointer is the file's only holder. A
        // second holder would keep the file alive past the discard below.
        std::shared_ptr<DownloadFile> file = std::move(*audio.value);
        audio.value.reset();
        QCOMPARE(QFileInfo(file->path()).absolutePath(), ScratchFolder::path());
        // Readable and writable for the owner alone, as recordings are private and other users may
        // share the machine.
        QCOMPARE(modeOf(file->path()), 0600);
        QCOMPARE(file->size(), body.size());
        // Copied now, because the object is given away in the next line and its path could not be
        // asked for afterwards.
        const QString path = file->path();
        DownloadFile::discard(std::move(file));
        // Retried rather than checked at once, since discard need not have removed the file by the
        // time it returns.
        QTRY_VERIFY(!QFile::exists(path));

        f.fake.answer("GET", QStringLiteral("/recordings/r/audio-download"), Reply::error(404, QStringLiteral("gone")));
        QCOMPARE(run(f.client->downloadRecordingAudio(QStringLiteral("r"))).code(), QStringLiteral("NOT_FOUND"));
        QTRY_COMPARE(scratchFiles(), QStringList());
    }

    // A download whose file cannot take more (a full disk, here a limit on
    // file sizes) fails as soon as the write does: it neither waits for the
    // next piece of the answer nor keeps a core busy meanwhile.
    void failedWriteEndsTheDownload()
    {
        // Lowers the process's limit on file sizes, which makes a write fail just as a full disk
        // would, and then measures how long the download goes on and how much processor time it
        // uses.
        ClientFixture f;
        // The first piece already goes past the limit; the next would come
        // long after.
        const QByteArray body = pattern(3 * 256 * 1024);
        f.fake.answer("GET", QStringLiteral("/recordings/r/audio-download"),
            Reply::raw(200, body, "audio/mpeg").trickle(256 * 1024, std::chrono::milliseconds(2000)));
        // The limit applies to the whole process, so the old one is kept here and put back at the
        // end; otherwise later tests could not write large files.
        rlimit before {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, the
        // write returns an error instead, and that error is what the download has to notice.
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Only the soft limit goes down, to a quarter of the first 256 KiB piece. The hard limit
        // stays, because an unprivileged process could not raise it again.
        small.rlim_cur = 64 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        // A failing QVERIFY or QCOMPARE returns from the function at once, so the limit and the
        // signal handling are restored by a guard and not by lines at the end.
        const auto restore = qScopeGuard([before, previousSignal] {
            ::setrlimit(RLIMIT_FSIZE, &before);
            ::signal(SIGXFSZ, previousSignal);
        });
        // User and system time of all threads of the process, in milliseconds: 1 s and 250000
        // microseconds give 1250.
        const auto cpu = [] {
            rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
                + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        };
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuBefore = cpu();
        const auto audio = run(f.client->downloadRecordingAudio(QStringLiteral("r")));
        const qint64 cpuUsed = cpu() - cpuBefore;
        const qint64 took = clock.elapsed();
        QCOMPARE(audio.code(), QStringLiteral("NETWORK_ERROR"));
        // A loop that kept trying to write or to poll while waiting would show up here as
        // processor time, even if the download ended with the right code.
        QVERIFY2(cpuUsed < 500, qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpuUsed).arg(took)));
        // Well before the answer's second piece.
        QVERIFY2(took < 3600, qPrintable(QString::number(took)));
        QTRY_COMPARE(scratchFiles(), QStringList());
    }

    // The decode step alone, with a record that takes half a second to read:
    // a long answer is read on a worker while the interface thread turns, a
    // short one where it arrived; a long one that does not decode still fails.
    // Every long record is built on the one record builder, apart from the
    // threads that parse, so its strings are not left among a parse's pieces.
    void longAnswersDecodeOnAWorker_data()
    {
        // size sets the length of the filler, which decides where the answer is read; pad is the
        // member the record needs, given as raw JSON so that a row can break it.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("pad");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("short") << qint64(1024) << QByteArray("\"x\"") << true << false;
        QTest::newRow("long") << decodeOnWorkerBytes << QByteArray("\"x\"") << true << true;
        // The string is left unclosed, so it runs on to the next quotation mark and the parser
        // meets a bare word after it. The parse itself fails and the record's fromJson is never
        // reached.
        QTest::newRow("long, not JSON") << decodeOnWorkerBytes << QByteArray("\"x") << false << true;
        // Valid JSON with a number where a string is required: the parse succeeds, and the failure
        // comes out of fromJson on the worker and has to find its way back to the caller.
        QTest::newRow("long, wrong shape") << decodeOnWorkerBytes << QByteArray("5") << false << true;
    }
    void longAnswersDecodeOnAWorker()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, pad);
        QFETCH(bool, decodes);
        QFETCH(bool, onWorker);
        // A record that notes the thread it was built on, which is the only trace of where the
        // decoding took place.
        struct SlowRecord
        {
            std::thread::id readOn;
            static SlowRecord fromJson(const quilletkit::json::Object &o)
            {
                // Sleeps before it reads the member, so the row with the wrong shape holds its
                // thread for the half second too and its stall check means something.
                std::this_thread::sleep_for(500ms);
                (void)o.required<QString>(u"pad");
                return {std::this_thread::get_id()};
            }
        };
        // The filler alone has the row's size, so with the rest around it a long body is past
        // decodeOnWorkerBytes and not exactly on it.
        const QByteArray body = "{\"pad\":" + pad + ",\"rest\":\"" + QByteArray(size, 'x') + "\"}";
        std::optional<SlowRecord> record;
        QString code;
        // Measures the longest time this thread's event loop stood still while the decoding ran.
        // run() keeps the loop turning as it waits, so a stall means work done on this thread.
        const double stall = longestStallWhile([&] {
            const auto out = run(decodeAnswer<SlowRecord>(body));
            record = out.value;
            code = out.code();
        });
        QCOMPARE(record.has_value(), decodes);
        if (!decodes)
            QCOMPARE(code, QStringLiteral("DECODING_ERROR"));
        else
            QCOMPARE(record->readOn != std::this_thread::get_id(), onWorker);
        // Only a record that was decoded on a worker has a thread to compare.
        if (decodes && onWorker) {
            std::promise<std::thread::id> builder;
            // Starts a task on the record builder and takes the id of the thread that runs it. The
            // comparison relies on the builder using one and the same thread for all its work;
            // get() waits until the task has run.
            recordBuilder()->start([&builder] { builder.set_value(std::this_thread::get_id()); });
            QCOMPARE(record->readOn, builder.get_future().get());
        }
        // Left out for the short row, where the half second is spent on this thread by design.
        if (onWorker)
            QVERIFY2(stall < stallBudgetMs, qPrintable(QString::number(stall)));
    }

    // A long transcript's segments are built in two halves at once; what comes
    // out, and where a bad element is reported, is as for a list read whole.
    void longListsBuildInHalves_data()
    {
        // bad is the index of the broken segment; -1 means none, and -2 means two of them, at
        // index 10 and at count - 10.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bad");
        QTest::newRow("short, read whole") << 999 << -1;
        QTest::newRow("long, even") << 2000 << -1;
        // An odd count cannot be split evenly, so a segment lost or doubled at the seam would show
        // in the size or in the ids.
        QTest::newRow("long, odd") << 2001 << -1;
        QTest::newRow("bad in the first half") << 2001 << 3;
        // Must be reported as segments[1500], its place in the whole list, and not as its place
        // within the second half.
        QTest::newRow("bad in the second half") << 2001 << 1500;
        QTest::newRow("bad last") << 2001 << 2000;
        QTest::newRow("bad in both halves") << 2001 << -2;
    }
    // Ids and texts carry their index, so comparing them one by one proves that the halves were
    // joined in the right order.
    void longListsBuildInHalves()
    {
        QFETCH(int, count);
        QFETCH(int, bad);
        QJsonArray segments;
        for (int i = 0; i < count; ++i) {
            QJsonObject segment {{"id", "s" + QString::number(i)}, {"start_time", i}, {"end_time", i + 1},
                {"text", "Words " + QString::number(i)}};
            // Insert replaces the number with a string, which a start time cannot be read from.
            // With -2 and 2001 segments these are indexes 10 and 1991, one in each half.
            if (i == bad || (bad == -2 && (i == 10 || i == count - 10)))
                segment.insert(u"start_time", u"soon"_qs);
            segments.append(segment);
        }
        const QJsonObject transcript {{"recording_id", "r"}, {"status", "completed"}, {"full_text", "Words"},
            {"segments", segments}, {"speakers", QJsonArray {}}};
        try {
            const auto decoded = quilletkit::json::decode<TranscriptResponse>(transcript);
            // Reached only if nothing was thrown, so a row with a broken segment fails here
            // instead of passing unnoticed.
            QCOMPARE(bad, -1);
            QCOMPARE(decoded.segments.size(), count);
            for (int i = 0; i < count; ++i) {
                QCOMPARE(decoded.segments.at(i).id, "s" + QString::number(i));
                QCOMPARE(decoded.segments.at(i).text, "Words " + QString::number(i));
            }
        } catch (const quilletkit::json::DecodeError &error) {
            // The mirror of the check above: a list without a broken segment must not throw, and
            // if it does, the path says where.
            QVERIFY2(bad != -1, qPrintable(error.path()));
            // The first half's failure is the one told when both fail.
            QCOMPARE(error.path(), u"segments[%1].start_time"_qs.arg(bad == -2 ? 10 : bad));
        }
    }

    // Success is expected in every row, whatever the service does; what differs is whether a
    // request goes out. An empty path means that none may be recorded.
    void diagnosticsNeverFail_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("recordingId");
        QTest::addColumn<Fields>("diagnostics");
        QTest::addColumn<bool>("listening");
        // The path and body sent; none when nothing may be sent.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QJsonObject>("body");
        const Fields fields {
            {QStringLiteral("frames"), QStringLiteral("12")}, {QStringLiteral("event"), QStringLiteral("stall")}};
        const QJsonObject sent {
            {QStringLiteral("event"), QStringLiteral("stall")}, {QStringLiteral("frames"), QStringLiteral("12")}};
        const QByteArray path("/api/recordings/r%201/client-diag");
        const QString id = QStringLiteral("r 1");
        QTest::newRow("accepted") << Reply::json(200, QJsonObject {}) << id << fields << true << path << sent;
        QTest::newRow("null") << Reply::raw(200, "null", "application/json") << id << fields << true << path << sent;
        QTest::newRow("empty answer") << Reply::raw(200, "") << id << fields << true << path << sent;
        QTest::newRow("no content") << Reply::empty(204) << id << fields << true << path << sent;
        QTest::newRow("not JSON") << Reply::raw(200, "ok", "text/plain") << id << fields << true << path << sent;
        QTest::newRow("server error") << Reply::error(500, QStringLiteral("x")) << id << fields << true << path << sent;
        QTest::newRow("not found") << Reply::error(404, QStringLiteral("Recording not found")) << id << fields << true
                                   << path << sent;
        // One request is still expected: a POST that was dropped is not sent again, unlike the GET
        // in transportFailures.
        QTest::newRow("dropped") << Reply::drop() << id << fields << true << path << sent;
        // A report without fields is still sent, as an empty JSON object and not as a POST without
        // a body.
        QTest::newRow("empty map") << Reply::json(200, QJsonObject {}) << QStringLiteral("r") << Fields {} << true
                                   << QByteArray("/api/recordings/r/client-diag") << QJsonObject {};
        QTest::newRow("service down") << Reply::json(200, QJsonObject {}) << id << fields << false << QByteArray()
                                      << QJsonObject {};
        // The identifier is refused before sending, as in identifiersAndQueries, but here the
        // refusal must not reach the caller either.
        QTest::newRow("id that is no segment") << Reply::json(200, QJsonObject {}) << QStringLiteral("..") << fields
                                               << true << QByteArray() << QJsonObject {};
    }

    // The report goes out as one POST of the map as a JSON object, and
    // whatever becomes of it the call returns normally and leaves the client
    // as it was.
    void diagnosticsNeverFail()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, recordingId);
        QFETCH(Fields, diagnostics);
        QFETCH(bool, listening);
        QFETCH(QByteArray, path);
        QFETCH(QJsonObject, body);
        ClientFixture f;
        f.fake.answer("POST", QStringLiteral("/recordings/:id/client-diag"), reply);
        if (!listening)
            f.fake.stopListening();
        // Set up before the call, since a spy sees only signals emitted after it was connected.
        QSignalSpy rejected(f.client.get(), &APIClient::authenticationRejected);
        const auto outcome = run(f.client->sendClientDiagnostics(recordingId, diagnostics));
        QCOMPARE(outcome.code(), QStringLiteral("<success>"));
        // code() also reads "<success>" when neither an error nor a refusal was recorded, so ok is
        // checked to prove that the call really returned.
        QVERIFY(outcome.ok);
        if (path.isEmpty()) {
            QCOMPARE(f.fake.requestCount(), 0);
        } else {
            QCOMPARE(f.fake.requestCount(), 1);
        }
        // Runs once for a report that was sent and not at all where none was expected; the count
        // above keeps a missing request from passing unseen.
        for (const Request &request : f.fake.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.rawPath, path);
            QCOMPARE(request.json(), QJsonValue(body));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.header("Accept"), QByteArray("application/json"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer t"));
        }
        // A report that fails must not sign the user out: the token is still there and no
        // rejection was signalled.
        QVERIFY(f.client->hasToken());
        QCOMPARE(rejected.count(), 0);
    }
};

// Provides an application object without a GUI, so the tests need no display; the network classes
// and waitFor depend on its event loop. The class with Q_OBJECT lives in a source file, so its
// generated code has to be included at the end.
QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_apiclient.moc"
