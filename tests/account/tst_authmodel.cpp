/*
 * Drives the sign-in sheet's model against a fake HTTP service. A test sets fields or presses a
 * provider button, lets the event loop run, then reads the model, the session state, the token
 * store and the requests the service recorded. The first class covers the e-mail form with its
 * two-factor step; the second covers the Apple and Google routes, which the model reaches through
 * an AccountServices object. Replies are registered on the fake before the call that fetches them,
 * since requests go out as soon as the model acts. Many checks are negative (nothing sent, nobody
 * signed in, no message), so tests wait for a definite event before making them.
 */
#include "AccountFixture.h"
#include "account/AccountServices.h"
#include "account/AppleSignInSession.h"
#include "account/AuthModel.h"
#include "FakeOAuthServer.h"
#include "platform/LoopbackGoogleSignIn.h"
#include "ScriptedBrowser.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

// The data tables carry these enums as column types, so QVariant has to know them for addColumn()
// and QFETCH to work.
Q_DECLARE_METATYPE(quillet::AuthModel::Mode)
Q_DECLARE_METATYPE(FakeOAuthServer::Consent)

namespace {

// toObject() gives an empty object for any other kind of JSON value, so a body of the wrong shape
// fails the comparison with the expected fields instead of stopping the test.
QJsonObject bodyOf(const Request &request)
{
    return request.json().toObject();
}

// The model belongs to the derived struct, so it is built after everything AccountFixture holds
// and destroyed before it. That order matters because the constructor hands it the base's app().
struct SheetFixture : AccountFixture
{
    AuthModel model;
    QSignalSpy working {&model, &AuthModel::workingChanged};

    SheetFixture() { model.setAppState(app()); }

    // Waits for the request the model started to finish.
    bool settle()
    {
        // The condition is tested before any waiting, so this returns at once when submit() sent
        // nothing. After 5 seconds it gives up and returns false, which is why callers wrap it in
        // QVERIFY.
        return QTest::qWaitFor([this] { return !model.working(); }, 5000);
    }
};

} // namespace

class TestAuthModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The only check made on the client: an at sign, 6 characters as the
    // user sees them, and a name for a new account. Nothing is trimmed.
    void canSubmit_data()
    {
        QTest::addColumn<AuthModel::Mode>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");

        const auto in = AuthModel::Mode::SignIn;
        const auto up = AuthModel::Mode::SignUp;
        // This emoji lies outside the 16-bit range, so one of them takes two QChars. That makes
        // QString::size() differ from the number of characters the user sees.
        const QString emoji = QStringLiteral("😀");
        const QString family = QStringLiteral("👩‍👩‍👧"); // one character of five code points
        QTest::newRow("at sign last, 6 characters") << in << ""
                                                    << "x@"
                                                    << "123456" << true;
        QTest::newRow("5 characters") << in << ""
                                      << "x@"
                                      << "12345" << false;
        QTest::newRow("no at sign") << in << ""
                                    << "x.example.com"
                                    << "123456" << false;
        // Five of these have a QString size of 10, so a check on size() would wrongly enable the
        // button.
        QTest::newRow("5 emoji") << in << ""
                                 << "x@" << emoji.repeated(5) << false;
        QTest::newRow("6 emoji") << in << ""
                                 << "x@" << emoji.repeated(6) << true;
        // Each family is three people and two joiners, 8 QChars in all. Five of them are 40 QChars
        // and 25 code points but still 5 characters, so only counting whole graphemes rejects this
        // row.
        QTest::newRow("5 joined emoji (25 code points)") << in << ""
                                                         << "x@" << family.repeated(5) << false;
        // Three spaces and three digits make 6 characters; trimming would leave 3 and turn the
        // result to false.
        QTest::newRow("spaces count") << in << ""
                                      << " @ "
                                      << "   123" << true;
        QTest::newRow("sign-up without name") << up << ""
                                              << "x@"
                                              << "123456" << false;
        // Paired with the row above: an empty name blocks sign-up, while a single space is enough
        // because the name is not trimmed either.
        QTest::newRow("sign-up with a space for a name") << up << " "
                                                         << "x@"
                                                         << "123456" << true;
    }
    void canSubmit()
    {
        QFETCH(AuthModel::Mode, mode);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        SheetFixture f;
        f.model.setMode(mode);
        f.model.setName(name);
        f.model.setEmail(email);
        f.model.setPassword(password);
        QCOMPARE(f.model.canSubmit(), enabled);
        // submit() is called even when canSubmit() is false, to show that the model guards itself
        // and does not rely on a disabled button.
        f.model.submit();
        // Read before the event loop runs again: a complete form has to be busy by the time
        // submit() returns, otherwise settle() would return before the request had finished.
        QCOMPARE(f.model.working(), enabled); // an incomplete form sends nothing
        QVERIFY(f.settle());
        QCOMPARE(f.fake.requestCount() > 0, enabled);
    }

    // The bodies go as typed, without a bearer token; the answer signs in and
    // the sheet stays as it was.
    void submitSendsWhatWasTyped_data()
    {
        QTest::addColumn<AuthModel::Mode>("mode");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QJsonObject>("body");
        // The test types a name in both modes. Since whole bodies are compared, this row also
        // proves that a sign-in leaves the name out.
        QTest::newRow("sign in") << AuthModel::Mode::SignIn << QByteArray("/auth/login")
                                 << QJsonObject {{"email", " ada@example.com "}, {"password", " pass word "}};
        QTest::newRow("sign up") << AuthModel::Mode::SignUp << QByteArray("/auth/signup")
                                 << QJsonObject {
                                        {"email", " ada@example.com "}, {"password", " pass word "}, {"name", " "}};
    }
    void submitSendsWhatWasTyped()
    {
        QFETCH(AuthModel::Mode, mode);
        QFETCH(QByteArray, path);
        QFETCH(QJsonObject, body);
        SheetFixture f;
        f.fake.answer("POST", QString::fromLatin1(path), tokenReply());
        f.model.setMode(mode);
        f.model.setName(QStringLiteral(" "));
        f.model.setEmail(QStringLiteral(" ada@example.com "));
        f.model.setPassword(QStringLiteral(" pass word "));
        f.model.submit();
        f.model.submit(); // a second press while the first runs does nothing
        QVERIFY(f.settle());
        const QList<Request> sent = requestsTo(f.fake, "POST", path);
        // Exactly one request shows that the second submit() was dropped, not queued until the
        // first had finished.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(bodyOf(sent.first()), body);
        QVERIFY(!sent.first().hasHeader("Authorization"));
        QVERIFY(f.signedIn());
        // The token in the fake's answer must have reached the store, not just switched the state
        // to signed in.
        QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("service-token")));
        QCOMPARE(f.model.error(), QString());
        QCOMPARE(f.model.email(), QStringLiteral(" ada@example.com "));
    }

    // Every failure ends the busy state with one sentence; what was typed stays.
    void failuresShowOneMessage_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("service message") << Reply::error(401, QStringLiteral("Invalid email or password."))
                                         << "Invalid email or password.";
        QTest::newRow("dropped connection")
            << Reply::drop() << "Couldn't reach the server. Check your connection and try again.";
        // The object is never closed, so the body does not parse. With status 200 the failure can
        // only come from reading the answer, not from the HTTP code.
        QTest::newRow("malformed answer") << Reply::raw(200, "{\"access_token\": 5", "application/json")
                                          << "We received an unexpected response from the server.";
    }
    void failuresShowOneMessage()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        SheetFixture f;
        // No mode is set in this test: the reply is registered for the login path, so it also
        // relies on a new model starting in sign-in mode.
        f.fake.answer("POST", QStringLiteral("/auth/login"), reply);
        f.model.setEmail(QStringLiteral("a@b"));
        f.model.setPassword(QStringLiteral("secret1"));
        f.model.submit();
        QVERIFY(f.settle());
        QCOMPARE(f.model.error(), message);
        QCOMPARE(f.model.step(), AuthModel::Step::Credentials);
        QCOMPARE(f.model.password(), QStringLiteral("secret1"));
        QVERIFY(!f.signedIn());
        // A failed sign-in must leave the token store empty as well, or a later start could find a
        // token that was never granted.
        QCOMPARE(f.tokens.token(), std::nullopt);
        // The message survives a mode switch and is cleared by the next submit.
        f.model.setMode(AuthModel::Mode::SignUp);
        QCOMPARE(f.model.error(), message);
    }

    // A login answer with mfa_required moves the model to its second step instead of signing in.
    // The mfa_token from that answer has to be kept and sent with each code, including after a
    // refused one.
    void twoFactorStep()
    {
        SheetFixture f;
        f.fake.answer("POST", QStringLiteral("/auth/login"),
            Reply::json(200, QJsonObject {{"mfa_required", true}, {"mfa_token", "MT-1"}}));
        // The one-time answer is used for the first verification and the standing one for those
        // after it, so the first code is refused and the second try signs in.
        f.fake.answerOnce(
            "POST", QStringLiteral("/auth/mfa/verify"), Reply::error(400, QStringLiteral("Invalid code.")));
        f.fake.answer("POST", QStringLiteral("/auth/mfa/verify"), tokenReply());
        f.model.setEmail(QStringLiteral("ada@example.com"));
        f.model.setPassword(QStringLiteral("secret1"));
        f.model.submit();
        QVERIFY(f.settle());
        QCOMPARE(f.model.step(), AuthModel::Step::TwoFactor);
        QCOMPARE(f.model.error(), QString());
        QVERIFY(!f.signedIn());

        QVERIFY(!f.model.canVerify()); // an empty code sends nothing
        f.model.verifyCode();
        QVERIFY(requestsTo(f.fake, "POST", "/auth/mfa/verify").isEmpty());

        // The spaces are deliberate: the code goes out exactly as typed, as the bodies compared at
        // the end confirm.
        f.model.setMfaCode(QStringLiteral(" 12 34 "));
        f.model.verifyCode();
        QVERIFY(f.settle());
        QCOMPARE(f.model.error(), QStringLiteral("Invalid code."));
        QCOMPARE(f.model.step(), AuthModel::Step::TwoFactor);
        // The code is not typed again. A refusal keeps the step, the code and the mfa_token, so a
        // plain retry sends the same body.
        f.model.verifyCode();
        QVERIFY(f.settle());
        QVERIFY(f.signedIn());

        const QList<Request> sent = requestsTo(f.fake, "POST", "/auth/mfa/verify");
        QCOMPARE(sent.size(), 2);
        for (const Request &r : sent) {
            QCOMPARE(bodyOf(r), (QJsonObject {{"mfa_token", "MT-1"}, {"code", " 12 34 "}}));
            QVERIFY(!r.hasHeader("Authorization"));
        }
    }

    void backToSignInKeepsTheCredentials()
    {
        SheetFixture f;
        f.fake.answer("POST", QStringLiteral("/auth/login"),
            Reply::json(200, QJsonObject {{"mfa_required", true}, {"mfa_token", "MT-1"}}));
        f.fake.answer("POST", QStringLiteral("/auth/mfa/verify"), Reply::error(400, QStringLiteral("Invalid code.")));
        f.model.setEmail(QStringLiteral("ada@example.com"));
        f.model.setPassword(QStringLiteral("secret1"));
        f.model.submit();
        QVERIFY(f.settle());
        // A refused code first puts both an error and a code in place; without them the checks
        // after backToSignIn() could not show that it clears the two.
        f.model.setMfaCode(QStringLiteral("000000"));
        f.model.verifyCode();
        QVERIFY(f.settle());
        f.model.backToSignIn();
        QCOMPARE(f.model.step(), AuthModel::Step::Credentials);
        QCOMPARE(f.model.error(), QString());
        QCOMPARE(f.model.mfaCode(), QString());
        QCOMPARE(f.model.email(), QStringLiteral("ada@example.com"));
        QCOMPARE(f.model.password(), QStringLiteral("secret1"));
    }

    // Closing the sheet does not cancel a running sign-in.
    void closedSheetStillSignsIn()
    {
        // Uses the plain AccountFixture and a model on the heap, because the model has to be
        // deleted in the middle of the test while the rest of the fixture lives on.
        AccountFixture f;
        // The delay keeps the answer back for 100 ms, so the model is gone before the answer
        // arrives.
        f.fake.answer("POST", QStringLiteral("/auth/login"), tokenReply().after(std::chrono::milliseconds(100)));
        auto *model = new AuthModel;
        model->setAppState(f.app());
        model->setEmail(QStringLiteral("a@b"));
        model->setPassword(QStringLiteral("secret1"));
        model->submit();
        // Deleting the model before the request has reached the service would test a request that
        // may never have left, not one that is running.
        QVERIFY(f.fake.waitForRequests(1));
        delete model;
        QTRY_VERIFY(f.signedIn());
    }
};

// The Apple and Google routes of the sheet, against the fake service (and a
// fake OAuth server for Google).
class TestAuthProviders : public QObject
{
    Q_OBJECT
private:
    // Adds an Apple session whose browser is a list: each page it asks to open is appended to
    // opened, and returning true reports that the page was opened. The list is declared before the
    // session that fills it, and the session before the services that take it.
    struct AppleFixture : SheetFixture
    {
        QList<QUrl> opened;
        AppleSignInSession *session = new AppleSignInSession(fake.baseUrl(), [this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        AccountServices services {session, nullptr, {}};

        AppleFixture()
        {
            // The services object becomes the session's QObject parent and deletes it, so the raw
            // pointer needs no delete here.
            session->setParent(&services);
            model.setServices(&services);
        }
        // Reads the state from the page opened last, so it needs at least one press before it.
        // After a second press it no longer returns the first one's state; tests that need the old
        // value save it.
        QString state() const { return QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state")); }
        QUrl callback(const QString &query) const { return QUrl(QStringLiteral("app.quillet.macos://cb?") + query); }
    };

private Q_SLOTS:
    void appleHandoffSignsIn()
    {
        AppleFixture f;
        f.fake.answer(
            "POST", QStringLiteral("/auth/apple/native/exchange"), tokenReply(QStringLiteral("apple-session")));
        f.model.continueWithApple();
        QCOMPARE(f.opened.size(), 1);
        // handleURL() returns true when the link belongs to the pending session. The exchange with
        // the service only starts then and finishes later, hence the QTRY that follows.
        QVERIFY(f.services.handleURL(f.callback(QStringLiteral("handoff=H-1&state=") + f.state())));
        QTRY_VERIFY(f.signedIn());
        const QList<Request> sent = requestsTo(f.fake, "POST", "/auth/apple/native/exchange");
        QCOMPARE(sent.size(), 1);
        // Only the hand-off code goes to the service; the state is checked on this side and is not
        // sent along.
        QCOMPARE(bodyOf(sent.first()), (QJsonObject {{"handoff", "H-1"}}));
        QVERIFY(!sent.first().hasHeader("Authorization"));
        QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("apple-session")));
        QCOMPARE(f.model.error(), QString());
        // Used once: the same link again does nothing.
        QVERIFY(!f.services.handleURL(f.callback(QStringLiteral("handoff=H-1&state=") + f.state())));
    }

    void appleFailures_data()
    {
        // An empty query means the user cancels instead of answering. The text {state} is replaced
        // in the test, because the real state does not exist until the page has been opened.
        QTest::addColumn<QString>("query");
        QTest::addColumn<Reply>("exchange");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("serviceDown");
        const Reply ok = tokenReply();
        const QString failed = QStringLiteral("Couldn't complete Apple sign-in.");
        const QString noResponse = QStringLiteral("Apple sign-in didn't return a response. Please try again.");
        const QString unverified = QStringLiteral("Couldn't verify the Apple sign-in response. Please try again.");
        QTest::newRow("cancelled by the user") << QString() << ok << QString() << false;
        QTest::newRow("error") << "error=user_cancelled_authorize&state={state}" << ok << failed << false;
        QTest::newRow("no hand-off") << "state={state}" << ok << noResponse << false;
        // A link with no state at all is taken by the session and ends it with an error. A link
        // with a different state is refused and leaves the session waiting, as a later test shows.
        QTest::newRow("missing state") << "handoff=H" << ok << unverified << false;
        QTest::newRow("exchange refused")
            << "handoff=H&state={state}" << Reply::error(400, QStringLiteral("Expired.")) << failed << false;
        // The registered reply is never served in this row, since the service has stopped
        // listening before the exchange starts.
        QTest::newRow("service unreachable") << "handoff=H&state={state}" << ok << failed << true;
    }
    void appleFailures()
    {
        QFETCH(QString, query);
        QFETCH(Reply, exchange);
        QFETCH(QString, message);
        QFETCH(bool, serviceDown);
        AppleFixture f;
        if (serviceDown)
            f.fake.stopListening();
        f.fake.answer("POST", QStringLiteral("/auth/apple/native/exchange"), exchange);
        f.model.continueWithApple();
        QVERIFY(f.services.apple()->isPending());
        // Kept in a variable because the second press further down changes what f.state() returns.
        const QString state = f.state();
        if (query.isEmpty()) {
            f.services.apple()->cancel();
            // Whatever the session reports comes on a later turn: let it.
            QCoreApplication::sendPostedEvents();
            // The cancelled row expects an empty message, which is also what the model starts
            // with. Without running the events here, an error reported late would be missed by the
            // check below.
            QCoreApplication::processEvents();
            // The page the user left can no longer sign in.
            QVERIFY(!f.services.handleURL(f.callback(QStringLiteral("handoff=H&state=") + state)));
        } else {
            QVERIFY(f.services.handleURL(f.callback(query.replace(QStringLiteral("{state}"), state))));
        }
        // replace() changed query in place, so it now holds the real state. "handoff=H&state=..."
        // passes both tests and expects one exchange; "handoff=H" alone lacks the state and
        // "state=..." alone lacks the hand-off, so both expect none, as does an empty query.
        const bool exchanged = query.contains(QLatin1String("handoff=")) && query.contains(state) && !serviceDown;
        if (exchanged)
            QVERIFY(f.fake.waitForRequests(1));
        QTRY_COMPARE(f.model.error(), message);
        QCOMPARE(requestsTo(f.fake, "POST", "/auth/apple/native/exchange").size(), exchanged ? 1 : 0);
        QVERIFY(!f.signedIn());
        // The session must be over after every kind of failure, or the next press would meet a
        // leftover one.
        QVERIFY(!f.services.apple()->isPending());
        // The button can be pressed again at once: a new page, and its answer signs in.
        f.fake.answer("POST", QStringLiteral("/auth/apple/native/exchange"), tokenReply());
        if (serviceDown)
            QVERIFY(f.fake.resume());
        f.model.continueWithApple();
        QCOMPARE(f.opened.size(), 2);
        // A new press must bring a new state; otherwise a late answer from the first page would
        // match the second session.
        QVERIFY(f.state() != state);
        QVERIFY(f.services.handleURL(f.callback(QStringLiteral("handoff=H2&state=") + f.state())));
        QTRY_VERIFY(f.signedIn());
    }

    // Any program can open a link of the app's scheme, and an earlier press's
    // page can still answer: a link with another state is not the pending
    // session's, which goes on waiting and signs in with its own answer.
    void appleLinkOfAnotherPressLeavesTheSessionWaiting()
    {
        AppleFixture f;
        f.fake.answer(
            "POST", QStringLiteral("/auth/apple/native/exchange"), tokenReply(QStringLiteral("apple-session")));
        f.model.continueWithApple();
        const QString earlier = f.state();
        // The second press replaces the first, so from here f.state() is the new page's state and
        // earlier is the outdated one.
        f.model.continueWithApple();
        QVERIFY(!f.services.handleURL(f.callback(QStringLiteral("handoff=OLD&state=") + earlier)));
        // An error link is held to the same rule: with a foreign state it must not end the pending
        // session.
        QVERIFY(!f.services.handleURL(f.callback(QStringLiteral("error=denied&state=0000"))));
        QVERIFY(f.services.apple()->isPending());
        // Gives anything queued by the two refused links a chance to run before the error is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(f.model.error(), QString());

        QVERIFY(f.services.handleURL(f.callback(QStringLiteral("handoff=H-2&state=") + f.state())));
        QTRY_VERIFY(f.signedIn());
        const QList<Request> sent = requestsTo(f.fake, "POST", "/auth/apple/native/exchange");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(bodyOf(sent.first()), (QJsonObject {{"handoff", "H-2"}}));
        QCOMPARE(f.model.error(), QString());
    }

    // The sheet going away ends the pending session: a late link is ignored.
    void closingTheSheetEndsTheAppleSession()
    {
        AppleFixture f;
        // A second model shares the fixture's services, because the fixture's own model is a
        // member and cannot be deleted early. It is the end of the model that started the session
        // that counts, although f.model is still alive.
        auto *other = new AuthModel;
        other->setAppState(f.app());
        other->setServices(&f.services);
        other->continueWithApple();
        QVERIFY(f.services.apple()->isPending());
        delete other;
        QVERIFY(!f.services.apple()->isPending());
        QVERIFY(!f.services.handleURL(f.callback(QStringLiteral("handoff=H&state=") + f.state())));
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void google_data()
    {
        QTest::addColumn<FakeOAuthServer::Consent>("consent");
        QTest::addColumn<QString>("profileName");
        QTest::addColumn<bool>("issueIdToken");
        QTest::addColumn<Reply>("service");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QString>("logLine"); // regular expression; empty: no line
        QTest::addColumn<bool>("requestSent");

        using C = FakeOAuthServer::Consent;
        // Where sign-in stops before the service is asked, this reply only stands ready;
        // requestSent says whether it should be used.
        const Reply ok = tokenReply(QStringLiteral("google-session"));
        QTest::newRow("with profile name") << C::Approve << "Ada Lovelace" << true << ok << ""
                                           << "" << true;
        QTest::newRow("without profile name") << C::Approve << "" << true << ok << ""
                                              << "" << true;
        // The user's own refusal is not an error: no message, no log line and no request.
        QTest::newRow("access denied is silent") << C::Deny << "Ada" << true << ok << ""
                                                 << "" << false;
        QTest::newRow("no ID token") << C::Approve << "Ada" << false << ok
                                     << "Google sign-in didn't return a token. Please try again."
                                     << "" << false;
        // The forged state is noticed before anything goes to the service. The message shows only
        // the description, while the log also has the error's domain and code. The dots are
        // escaped because logLine is a regular expression.
        QTest::newRow("state mismatch")
            << C::ForgeState << "Ada" << true << ok
            << "Couldn't complete Google sign-in: Google's answer could not be verified."
            << "^Quillet: Google sign-in failed \u2014 com\\.quillet\\.macos\\.googleSignIn -4: Google's answer could "
               "not be verified\\.$"
            << false;
        // The text contains %1 and %s, so it would come out damaged if it were ever used as a
        // format for QString::arg() or a printf-style call. It has to appear unchanged in both the
        // message and the log.
        QTest::newRow("service rejects the token, percent signs kept")
            << C::Approve << "Ada" << true << Reply::error(401, QStringLiteral("Token 100% invalid %1 %s."))
            << "Couldn't complete Google sign-in: Token 100% invalid %1 %s."
            << "^Quillet: Google sign-in failed \u2014 quillet\\.APIError 401: Token 100% invalid %1 %s\\.$" << true;
    }
    void google()
    {
        QFETCH(FakeOAuthServer::Consent, consent);
        QFETCH(QString, profileName);
        QFETCH(bool, issueIdToken);
        QFETCH(Reply, service);
        QFETCH(QString, message);
        QFETCH(QString, logLine);
        QFETCH(bool, requestSent);

        SheetFixture f;
        FakeOAuthServer oauth;
        oauth.consent = consent;
        oauth.profileName = profileName;
        oauth.issueIdToken = issueIdToken;
        ScriptedBrowser browser;
        // The callback holds a reference to browser, so browser is declared before services: as
        // the parent, services deletes the Google session first when the test ends.
        auto *google = new LoopbackGoogleSignIn(
            GoogleOAuthConfig {FakeOAuthServer::ClientId, {}, oauth.authorizationEndpoint(), oauth.tokenEndpoint()},
            [&browser](const QUrl &url) { return browser.open(url); });
        AccountServices services(nullptr, google, {});
        google->setParent(&services);
        f.model.setServices(&services);
        f.fake.answer("POST", QStringLiteral("/auth/google"), service);

        // Any warning fails the test except one announced with ignoreMessage(), which in turn
        // fails the test if it does not appear. Together they check both that the expected line is
        // logged and that no other is.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        if (!logLine.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logLine));
        f.model.continueWithGoogle();
        // The listener has to be open as soon as the call returns, because the browser is sent
        // back to that address.
        QVERIFY(!google->listenAddress().isNull());
        // An empty message alone does not mean success: a denied consent has no message either,
        // but there requestSent is false. Only the two rows with and without a profile name
        // succeed.
        const bool succeeds = message.isEmpty() && requestSent;
        if (succeeds)
            QTRY_VERIFY(f.signedIn());
        else if (!message.isEmpty())
            QTRY_COMPARE(f.model.error(), message);
        QTRY_VERIFY(google->listenAddress().isNull()); // the browser part has ended
        // For a denied consent nothing else can be waited for, so a short extra wait gives a
        // wrongly raised error time to show before the comparison.
        QTest::qWait(20);
        QCOMPARE(f.model.error(), message);

        const QList<Request> sent = requestsTo(f.fake, "POST", "/auth/google");
        QCOMPARE(sent.size(), requestSent ? 1 : 0);
        if (requestSent) {
            // The service must get the very token the fake OAuth server issued. Without a profile
            // name the key is left out, not sent as an empty string.
            QJsonObject expected {{"id_token", oauth.issuedIdToken}};
            if (!profileName.isEmpty())
                expected.insert(QStringLiteral("name"), profileName);
            QCOMPARE(bodyOf(sent.first()), expected);
            QVERIFY(!sent.first().hasHeader("Authorization"));
        }
        QCOMPARE(f.signedIn(), succeeds);
    }

    // A Google sign-in the user abandoned (the browser tab closed) ends without
    // a word when it expires, and when something takes its place: another
    // Google sign-in, an e-mail sign-in once it succeeds, or the sheet going
    // away. Its redirect address closes then, so a late answer can sign nobody
    // in. An e-mail sign-in that fails leaves it waiting.
    void abandonedGoogleSignIn_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("expires") << "expire";
        QTest::newRow("Google again") << "google";
        QTest::newRow("e-mail sign-in") << "email";
        QTest::newRow("e-mail sign-in refused") << "email refused";
        QTest::newRow("sheet closed") << "close";
    }
    void abandonedGoogleSignIn()
    {
        using namespace std::chrono_literals;
        QFETCH(QString, then);
        AccountFixture f;
        // Both e-mail rows start with "email" and share the submit branch below, but only this
        // exact text makes the service refuse. The last checks compare with the exact "email"
        // again.
        const bool refused = then == QLatin1String("email refused");
        f.fake.answer("POST", QStringLiteral("/auth/login"),
            refused ? Reply::json(401, QJsonObject {{"detail", "Incorrect email or password"}})
                    : tokenReply(QStringLiteral("mail-session")));
        FakeOAuthServer oauth;
        ScriptedBrowser browser;
        // The browser notes the page but does not answer it, which leaves the sign-in waiting as
        // an abandoned tab would.
        browser.mode = ScriptedBrowser::Mode::Hold;
        auto *google = new LoopbackGoogleSignIn(
            GoogleOAuthConfig {FakeOAuthServer::ClientId, {}, oauth.authorizationEndpoint(), oauth.tokenEndpoint()},
            [&browser](const QUrl &url) { return browser.open(url); });
        // With 10 minutes in the other rows, the timeout cannot be what closes the listener there,
        // so a closed port is due to whatever took its place.
        google->setResponseTimeout(then == QLatin1String("expire") ? 100ms : 10min);
        AccountServices services(nullptr, google, {});
        google->setParent(&services);
        // Held by a pointer so that the "close" row can destroy it early; that is why the error
        // check further down first asks whether it still exists.
        auto model = std::make_unique<AuthModel>();
        model->setAppState(f.app());
        model->setServices(&services);
        // Tries a real TCP connection to the redirect port, so it tests the address itself and not
        // what the session says about it. The probe disconnects when it goes out of scope.
        const auto listening = [](const QUrl &redirect) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
            return probe.waitForConnected(1000);
        };

        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        model->continueWithGoogle();
        QCOMPARE(browser.opened.size(), 1);
        // The port is only known from the redirect_uri in the opened page. It is saved now because
        // a second sign-in listens on its own address.
        const QUrl abandoned(QUrlQuery(browser.opened.first()).queryItemValue(QStringLiteral("redirect_uri")));
        QVERIFY(listening(abandoned));

        if (then == QLatin1String("expire")) {
            QTRY_VERIFY(!listening(abandoned));
        } else {
            if (then == QLatin1String("google")) {
                model->continueWithGoogle();
                QCOMPARE(browser.opened.size(), 2);
            } else if (then.startsWith(QLatin1String("email"))) {
                model->setEmail(QStringLiteral("ada@example.com"));
                model->setPassword(QStringLiteral("secret1"));
                model->submit();
                // The attempt has to finish first, since only its outcome decides whether the
                // Google sign-in is replaced.
                QTRY_VERIFY(!model->working());
            } else {
                model.reset();
            }
            // Only after a refused e-mail sign-in may the old address still be open; for the three
            // other cases in this branch refused is false, so it must be closed.
            QCOMPARE(listening(abandoned), refused);
        }
        // Leaves time for a late message or sign-in to appear, so that the checks for silence
        // below mean something.
        QTest::qWait(200);
        if (model)
            QCOMPARE(model->error(), refused ? QStringLiteral("Incorrect email or password") : QString());
        if (then == QLatin1String("google"))
            QVERIFY(!google->listenAddress().isNull()); // the new sign-in waits
        if (then == QLatin1String("email"))
            QTRY_VERIFY(f.signedIn());
        else
            QVERIFY(!f.signedIn());
        QCOMPARE(requestsTo(f.fake, "POST", "/auth/google").size(), 0);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each class has its own qExec() run, which returns non-zero on failure. Combining with |=
    // lets the second class run even if the first failed and keeps either failure: 0 and 2 give 2,
    // 1 and 2 give 3.
    int status = 0;
    {
        TestAuthModel t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestAuthProviders t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_authmodel.moc"
