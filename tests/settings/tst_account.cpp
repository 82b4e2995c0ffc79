// The privacy settings, the order and independence of the screen's loads, and
// the account and security actions, against the fake service.
#include "SettingsTestSupport.h"
#include "service/HttpTransfer.h"

#include "service/APIClient.h"
#include "settings/AccountSettingsModel.h"
#include "settings/CalendarConnectionModel.h"
#include "settings/IntegrationsModel.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsScreenModel.h"
#include "settings/VocabularyModel.h"

#include <QCoroTask>
#include <QSignalSpy>

using namespace quillet;
using namespace quillet::test;

// Lets a Reply travel inside a QVariant, which the data tables and QFETCH need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(quillet::test::Reply)

namespace {

/// Whether the application state still listed workspaces each time it signed out.
struct OrgsAtSignOut
{
    // Reads hasOrgs() inside the signal itself, since a check made after the sign-out could not
    // tell which came first. The lambda captures this, so the destructor disconnects it and
    // copying and moving are disabled; passing state as the context ends the connection if the
    // state dies first.
    explicit OrgsAtSignOut(AppState *state)
        : connection(QObject::connect(state, &AppState::authStateChanged, state, [this, state] {
            if (state->authState() == AppState::AuthState::SignedOut)
                seen.append(state->hasOrgs());
        }))
    { }
    ~OrgsAtSignOut() { QObject::disconnect(connection); }
    Q_DISABLE_COPY_MOVE(OrgsAtSignOut)
    QMetaObject::Connection connection;
    // One entry per signal received while signed out. A list of exactly {false} therefore shows a
    // single sign-out with the workspaces already gone.
    QList<bool> seen;
};

} // namespace

// Each test builds its own SettingsFixture, so requests, tokens and prepared answers do not carry
// over to the next test or data row.
class SettingsAccountTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void privacyLoadFailures_data();
    void privacyLoadFailures();
    void privacyReloadReplacesOrClears();
    void privacySaveSendsOnlyTheChange();
    void privacySaveFailureKeepsTheLastAnswer();
    void privacyUsesItsOwnClientWithTheStoredToken();
    void startLoadsInOrderAndSurvivesFailures();
    void activationReloadsOnlyTheCalendar();
    void nameAndProvider_data();
    void nameAndProvider();
    void signOutForgetsTheTokenWithoutARequest();
    void deleteAccountFailureThenSuccess();
    void answersOutliveTheScreen_data();
    void answersOutliveTheScreen();
    void verificationRequest_data();
    void verificationRequest();
    void cancelPendingChangeRefreshesEvenOnFailure();
    void twoFactorLinkOpensTheWebSettings();
};

// Covers a lost connection, two error statuses and two successful statuses with unusable bodies.
// The test expects the same end state for each row.
void SettingsAccountTest::privacyLoadFailures_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::newRow("dropped") << Reply::drop();
    QTest::newRow("401") << Reply::error(401, "Not authenticated");
    QTest::newRow("500") << Reply::error(500, "boom");
    // Has one of the three members that privacyJson() writes. A partial answer must count as a
    // failed load, not as settings filled up with defaults.
    QTest::newRow("missing member") << Reply::json(200, QJsonObject {{"retention_policy", "d30"}});
    QTest::newRow("not JSON") << Reply::raw(200, "<html>", "text/html");
}

void SettingsAccountTest::privacyLoadFailures()
{
    QFETCH(Reply, reply);
    SettingsFixture f;
    f.fake.answer("GET", "/settings/privacy", reply);
    SettingsModel model(std::make_shared<APIClient>(f.fake.baseUrl(), QStringLiteral("t"), &f.nam));
    // The model counts as loading from its construction, before load() is called, so its first
    // state differs from that of a failed load.
    QVERIFY(model.isLoading());
    QVERIFY(!model.hasPrivacy());
    QCoro::waitFor(model.load());
    QVERIFY(!model.hasPrivacy());
    QVERIFY(!model.isLoading());
    // Without settings there is no choice to mark; 0 would point at a real option.
    QCOMPARE(model.retentionIndex(), -1);
}

// Runs three loads on one model, failure, success and failure, to show that each outcome replaces
// what the one before it left behind.
void SettingsAccountTest::privacyReloadReplacesOrClears()
{
    SettingsFixture f;
    SettingsModel model(std::make_shared<APIClient>(f.fake.baseUrl(), QStringLiteral("t"), &f.nam));
    f.fake.answerOnce("GET", "/settings/privacy", Reply::error(500, "down"));
    QCoro::waitFor(model.load());
    QVERIFY(!model.hasPrivacy());

    f.fake.answerOnce("GET", "/settings/privacy", Reply::json(200, privacyJson("d90", true, false)));
    QCoro::waitFor(model.load());
    QVERIFY(model.hasPrivacy());
    QCOMPARE(model.privacy()->retentionPolicy, QStringLiteral("d90"));
    // "d90" sits at place 2 of retentionOptions(), counted from 0, and the next check reads the
    // label at that same place.
    QCOMPARE(model.retentionIndex(), 2);
    QCOMPARE(
        model.retentionOptions().at(2).value<RetentionPolicy>().label, QStringLiteral("Auto-delete after 90 days"));

    // A failed reload shows nothing rather than settings that may be stale.
    f.fake.answerOnce("GET", "/settings/privacy", Reply::drop());
    QCoro::waitFor(model.load());
    QVERIFY(!model.hasPrivacy());
    QVERIFY(!model.isLoading());
}

void SettingsAccountTest::privacySaveSendsOnlyTheChange()
{
    SettingsFixture f;
    SettingsModel model(std::make_shared<APIClient>(f.fake.baseUrl(), QStringLiteral("t"), &f.nam));
    f.fake.answer("GET", "/settings/privacy", Reply::json(200, privacyJson("d90", true, true)));
    QCoro::waitFor(model.load());

    // The service normalises the choice: its answer is what is kept.
    f.fake.answer("PATCH", "/settings/privacy", Reply::json(200, privacyJson("d365", true, true)));
    // Created after the load, so the count of 0 at the end covers both saves: saving must not put
    // the screen back into its loading state.
    QSignalSpy loading(&model, &SettingsModel::isLoadingChanged);
    PrivacyUpdate retention;
    retention.retentionPolicy = QStringLiteral("forever");
    QCoro::waitFor(model.savePrivacy(retention));
    // Compares the whole object, so a field that was not set in the update but sent anyway would
    // fail here.
    QCOMPARE(f.fake.lastRequest().json().toObject(), (QJsonObject {{"retention_policy", "forever"}}));
    // "forever" was sent and "d365" came back, so a model that kept its own request would fail.
    QCOMPARE(model.privacy()->retentionPolicy, QStringLiteral("d365"));

    f.fake.answer("PATCH", "/settings/privacy", Reply::json(200, privacyJson("d365", true, false)));
    PrivacyUpdate sharing;
    // A set false is different from an unset field: the body must be {"sharing_enabled": false},
    // not an empty object.
    sharing.sharingEnabled = false;
    QCoro::waitFor(model.savePrivacy(sharing));
    QCOMPARE(f.fake.lastRequest().json().toObject(), (QJsonObject {{"sharing_enabled", false}}));
    QVERIFY(!model.privacy()->sharingEnabled);
    QCOMPARE(loading.count(), 0);
}

void SettingsAccountTest::privacySaveFailureKeepsTheLastAnswer()
{
    SettingsFixture f;
    SettingsModel model(std::make_shared<APIClient>(f.fake.baseUrl(), QStringLiteral("t"), &f.nam));
    f.fake.answer("GET", "/settings/privacy", Reply::json(200, privacyJson("d30", false, true)));
    QCoro::waitFor(model.load());
    f.fake.answer("PATCH", "/settings/privacy", Reply::error(422, "no"));
    // Starts after the load, so that just the signal of the failed save is counted.
    QSignalSpy changed(&model, &SettingsModel::privacyChanged);
    PrivacyUpdate update;
    // Asks for the opposite of the loaded false. If the model took the value over before the 422
    // arrived and did not put it back, the checks below would fail.
    update.memoryIndexingEnabled = true;
    QCoro::waitFor(model.savePrivacy(update));
    QCOMPARE(model.privacy()->retentionPolicy, QStringLiteral("d30"));
    QVERIFY(!model.privacy()->memoryIndexingEnabled);
    QVERIFY(model.privacy()->sharingEnabled);
    // Announced, so a control that was flipped is drawn from the old value again.
    QCOMPARE(changed.count(), 1);
}

void SettingsAccountTest::privacyUsesItsOwnClientWithTheStoredToken()
{
    SettingsFixture f;
    f.signInThroughRestore();
    // Has to be built while the state still holds its token, because the privacy client takes the
    // token at this point.
    SettingsScreenModel screen(f.state.get(), f.services.get());
    // Compares addresses: the screen must not share the state's client, or clearing the token
    // below would reach it too.
    QVERIFY(screen.privacy()->api() != &f.state->api());
    // A later sign-out does not change the client made when the screen opened.
    f.state->api().setToken(std::nullopt);
    f.fake.answer("GET", "/settings/privacy", Reply::json(200, privacyJson("forever", true, true)));
    QCoro::waitFor(screen.privacy()->load());
    QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer stored"));
}

void SettingsAccountTest::startLoadsInOrderAndSurvivesFailures()
{
    SettingsFixture f;
    f.signInThroughRestore();
    // Drops the requests made by signing in, so that calls() starts with what start() sends.
    f.fake.clearRequests();
    // Everything fails: every step still runs, each with its own empty state.
    f.fake.answer("*", "/settings/*", Reply::error(500, "down"));
    f.fake.answer("*", "/calendar/*", Reply::error(503, "down"));
    SettingsScreenModel screen(f.state.get(), f.services.get());
    // The card stays hidden until a first status request has ended. After the 503 it is shown
    // while hasStatus() is still false, so the two together tell "not asked yet" from "asked
    // without result".
    QVERIFY(!screen.calendar()->cardShown());
    QCoro::waitFor(screen.start());
    // The list comparison checks order and number together, so a load that is skipped, repeated or
    // moved fails here.
    QCOMPARE(f.calls(),
        (QStringList {"GET /settings/privacy", "GET /settings/vocabulary", "GET /settings/integrations",
            "GET /calendar/status"}));
    QVERIFY(!screen.privacy()->hasPrivacy());
    QVERIFY(!screen.privacy()->isLoading());
    QVERIFY(screen.vocabulary()->words().isEmpty());
    // A failed first load leaves an empty list and no error sentence.
    QVERIFY(screen.vocabulary()->error().isEmpty());
    QVERIFY(screen.integrations()->connectedKinds().isEmpty());
    QVERIFY(screen.calendar()->cardShown());
    QVERIFY(!screen.calendar()->hasStatus());
}

void SettingsAccountTest::activationReloadsOnlyTheCalendar()
{
    SettingsFixture f;
    f.signInThroughRestore();
    f.fake.answer("GET", "/calendar/status", Reply::json(200, calendarJson(true, true)));
    SettingsScreenModel screen(f.state.get(), f.services.get());
    f.fake.clearRequests();
    // Returns no task to wait for, so the test watches the fake for the request and then the model
    // for its result.
    screen.applicationBecameActive();
    QVERIFY(f.fake.waitForRequests(1));
    QTRY_VERIFY(screen.calendar()->connected());
    // Leaves time for further requests to arrive. Without this pause, another section reloading a
    // moment later would go unnoticed.
    QTest::qWait(50);
    QCOMPARE(f.calls(), QStringList {"GET /calendar/status"});
}

void SettingsAccountTest::nameAndProvider_data()
{
    // A QJsonValue rather than a QString, so that a row can hold Undefined for a user without a
    // name member, which is not the same as an empty name.
    QTest::addColumn<QJsonValue>("name");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<bool>("passwordAccount");
    QTest::newRow("named password account") << QJsonValue("Ada") << "password"
                                            << "Ada" << true;
    // A missing name is shown as a dash, while the empty name in the next row stays empty.
    QTest::newRow("no name") << QJsonValue(QJsonValue::Undefined) << "google"
                             << "\u2014" << false;
    QTest::newRow("empty name") << QJsonValue("") << "apple"
                                << "" << false;
    // The provider is compared exactly: "Password" is not "password", so the row expects false.
    QTest::newRow("provider case matters") << QJsonValue("Ada") << "Password"
                                           << "Ada" << false;
}

void SettingsAccountTest::nameAndProvider()
{
    QFETCH(QJsonValue, name);
    QFETCH(QString, provider);
    QFETCH(QString, nameText);
    QFETCH(bool, passwordAccount);
    SettingsFixture f;
    QJsonObject user = userJson(std::nullopt);
    if (!name.isUndefined())
        user.insert(QStringLiteral("name"), name);
    user.insert(QStringLiteral("auth_provider"), provider);
    // The session is prepared by hand here because the user differs per row and the model must
    // exist before the session is restored.
    f.tokens.setStoredToken(QStringLiteral("stored"));
    f.fake.answer("GET", "/auth/me", Reply::json(200, user));
    f.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    AccountSettingsModel account(f.state.get(), &f.urls);
    // Nobody signed in yet: the sheets ask for the current password.
    QVERIFY(account.isPasswordAccount());
    QVERIFY(!account.signedIn());
    // Must be in place before restoreSession(), since the model is expected to announce the user
    // when it arrives.
    QSignalSpy changed(&account, &AccountSettingsModel::userChanged);
    QCoro::waitFor(f.state->restoreSession());
    QVERIFY(changed.count() > 0);
    QCOMPARE(account.nameText(), nameText);
    QCOMPARE(account.isPasswordAccount(), passwordAccount);
    QCOMPARE(account.email(), QStringLiteral("ada@example.com"));
}

void SettingsAccountTest::signOutForgetsTheTokenWithoutARequest()
{
    SettingsFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 2);
    QVERIFY(f.state->hasOrgs());
    AccountSettingsModel account(f.state.get(), &f.urls);
    // Has to be connected before signOut(), or the moment it samples is missed. The same holds in
    // the deletion test.
    const OrgsAtSignOut orgsAtSignOut(f.state.get());
    f.fake.clearRequests();
    account.signOut();
    // Keeps the event loop running until the state changes, so the test does not depend on
    // signOut() finishing before it returns.
    QTRY_VERIFY(!f.state->isSignedIn());
    QCOMPARE(f.tokens.token(), std::nullopt);
    // The workspaces are forgotten before the session ends.
    QCOMPARE(orgsAtSignOut.seen, QList<bool> {false});
    QVERIFY(!f.state->hasOrgs());
    QVERIFY(!f.state->api().hasToken());
    // Gives a stray request time to reach the fake before the count of 0 is checked.
    QTest::qWait(20);
    QCOMPARE(f.fake.requestCount(), 0);
}

void SettingsAccountTest::deleteAccountFailureThenSuccess()
{
    SettingsFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 1);
    AccountSettingsModel account(f.state.get(), &f.urls);
    const OrgsAtSignOut orgsAtSignOut(f.state.get());
    f.fake.answerOnce("DELETE", "/account", Reply::error(500, "nope"));
    QCoro::waitFor(account.deleteAccount());
    QCOMPARE(account.deleteAccountError(), AccountSettingsModel::deleteFailedText);
    QVERIFY(!account.isDeletingAccount());
    // A refused deletion must leave the session whole: still signed in and with the stored token
    // in place.
    QVERIFY(f.state->isSignedIn());
    QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("stored")));

    // The second attempt clears the sentence as it starts and shows progress.
    f.fake.answerOnce("DELETE", "/account", Reply::empty(204).after(std::chrono::milliseconds(100)));
    // Not awaited yet. The answer is delayed by 100 ms, which keeps the deletion open while the
    // progress flag and the second press are checked.
    auto task = account.deleteAccount();
    QVERIFY(account.isDeletingAccount());
    QVERIFY(account.deleteAccountError().isEmpty());
    // A second press while it runs sends nothing more.
    QCoro::waitFor(account.deleteAccount());
    // A QCoro task can be moved but not copied, so it is handed over here.
    QCoro::waitFor(std::move(task));
    QTRY_VERIFY(!f.state->isSignedIn());
    QVERIFY(!account.isDeletingAccount());
    QCOMPARE(f.tokens.token(), std::nullopt);
    QCOMPARE(orgsAtSignOut.seen, QList<bool> {false});
    QVERIFY(!f.state->hasOrgs());
    QVERIFY(!f.state->api().hasToken());
    // Three calls to deleteAccount() make two requests: the failed one and the successful one. A
    // second press that got through would make it 3.
    QCOMPARE(f.calls().count(QStringLiteral("DELETE /account")), 2);
}

// The screen is left (its models deleted) before the service answers a
// deletion of the account or a disconnection of the calendar: the application
// follows the answer all the same.
void SettingsAccountTest::answersOutliveTheScreen_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("account deleted") << true;
    QTest::newRow("calendar disconnected") << false;
}

// Holds the answer back, deletes the screen, then releases the answer. This order matters: work
// owned by the models would be lost with them, and the application would stay signed in to a
// deleted account.
void SettingsAccountTest::answersOutliveTheScreen()
{
    QFETCH(bool, deleting);
    SettingsFixture f;
    f.signInThroughRestore(QStringLiteral("Ada"), 1);
    auto screen = std::make_unique<SettingsScreenModel>(f.state.get(), f.services.get());
    // The answer is held until this object is destroyed. It has the test object as parent, so it
    // is still freed if a check returns early.
    auto *gate = new QObject(this);
    f.fake.clearRequests();
    if (deleting) {
        f.fake.answer("DELETE", "/account", Reply::empty(204).heldUntil(gate));
        // The Later form gives the test no task to hold, so nothing here keeps the operation alive
        // once the screen is gone.
        screen->account()->deleteAccountLater();
    } else {
        f.fake.answer("DELETE", "/calendar/disconnect", Reply::empty(204).heldUntil(gate));
        screen->calendar()->disconnectLater();
    }
    // The request must have reached the fake before the screen goes; otherwise the test might
    // delete the models before anything was sent.
    QVERIFY(f.fake.waitForRequests(1));
    screen.reset();
    delete gate;
    if (deleting) {
        QTRY_VERIFY(!f.state->isSignedIn());
        QCOMPARE(f.tokens.token(), std::nullopt);
        QVERIFY(!f.state->hasOrgs());
    } else {
        // The answer is taken, with no screen left to show it.
        QTRY_VERIFY(HttpTransfer::exchangesBegun() == HttpTransfer::exchangesEnded());
        QVERIFY(f.state->isSignedIn());
    }
}

void SettingsAccountTest::verificationRequest_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("already confirmed") << Reply::json(200, QJsonObject {{"ok", true}, {"already_verified", true}})
                                       << AccountSettingsModel::alreadyConfirmedText;
    // The message does not depend on the value of ok. What counts is already_verified, and leaving
    // it out means the same as false.
    QTest::newRow("sent") << Reply::json(200, QJsonObject {{"ok", false}}) << AccountSettingsModel::sentText;
    QTest::newRow("sent, explicit false")
        << Reply::json(200, QJsonObject {{"ok", true}, {"already_verified", false}}) << AccountSettingsModel::sentText;
    QTest::newRow("refused") << Reply::error(429, "Too many requests") << AccountSettingsModel::sendFailedText;
    // A 200 status alone is not enough: the body lacks ok, so it cannot be read and is reported as
    // a failure. The "sent" row shows that already_verified may be missing, but ok may not.
    QTest::newRow("undecodable") << Reply::json(200, QJsonObject {}) << AccountSettingsModel::sendFailedText;
}

void SettingsAccountTest::verificationRequest()
{
    QFETCH(Reply, reply);
    QFETCH(QString, message);
    SettingsFixture f;
    f.signInThroughRestore();
    AccountSettingsModel account(f.state.get(), &f.urls);
    f.fake.answer("POST", "/auth/verify-email/request", reply);
    // The request starts as soon as the method is called, so the flag is already up before the
    // task is awaited.
    auto task = account.requestVerificationEmail();
    QVERIFY(account.isRequestingVerification());
    QCoro::waitFor(std::move(task));
    QVERIFY(!account.isRequestingVerification());
    QCOMPARE(account.verificationMessage(), message);
    // The body has no bytes at all, not even an empty JSON object.
    QVERIFY(f.fake.lastRequest().body.isEmpty());
}

void SettingsAccountTest::cancelPendingChangeRefreshesEvenOnFailure()
{
    SettingsFixture f;
    QJsonObject pending = userJson();
    // Added on top of the plain user, which the end of the test uses unchanged as the user with
    // nothing pending.
    pending.insert(QStringLiteral("pending_email"), QStringLiteral("new@example.com"));
    pending.insert(QStringLiteral("email_verified"), false);
    f.tokens.setStoredToken(QStringLiteral("stored"));
    f.fake.answer("GET", "/auth/me", Reply::json(200, pending));
    f.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    QCoro::waitFor(f.state->restoreSession());
    AccountSettingsModel account(f.state.get(), &f.urls);
    QVERIFY(account.hasPendingEmail());
    QCOMPARE(account.pendingEmail(), QStringLiteral("new@example.com"));
    QVERIFY(!account.emailVerified());

    f.fake.answer("DELETE", "/account/pending-email", Reply::error(500, "down"));
    // Removes the requests of the restore, which include a GET of /auth/me and would otherwise
    // blur the check below.
    f.fake.clearRequests();
    QCoro::waitFor(account.cancelPendingEmailChange());
    // The refresh comes after the deletion although that answered 500, because an error does not
    // tell whether the service dropped the address.
    QCOMPARE(f.calls(), (QStringList {"DELETE /account/pending-email", "GET /auth/me"}));
    // Still pending because /auth/me goes on answering with the old user; the model shows what the
    // service reports, not what was asked for.
    QVERIFY(account.hasPendingEmail());

    // Once the service has dropped it, the refreshed user no longer carries it.
    f.fake.answer("DELETE", "/account/pending-email", Reply::json(200, userJson()));
    // This answer has to change too, since the refresh after the deletion reads the user from
    // here.
    f.fake.answer("GET", "/auth/me", Reply::json(200, userJson()));
    QCoro::waitFor(account.cancelPendingEmailChange());
    QVERIFY(!account.hasPendingEmail());
    QVERIFY(account.emailVerified());
}

void SettingsAccountTest::twoFactorLinkOpensTheWebSettings()
{
    SettingsFixture f;
    f.signInThroughRestore();
    AccountSettingsModel account(f.state.get(), &f.urls);
    account.openTwoFactorSettings();
    // The recorder takes the address in place of a browser, and exactly one must be opened.
    QCOMPARE(f.urls.opened.size(), 1);
    QCOMPARE(f.urls.opened.constFirst().path(), QStringLiteral("/app/settings"));
    // Host and port are compared with the fake's own, so a fixed web address would fail: the link
    // has to follow the service the application talks to.
    QCOMPARE(f.urls.opened.constFirst().host(), f.fake.baseUrl().host());
    QCOMPARE(f.urls.opened.constFirst().port(), f.fake.baseUrl().port());
}

// Creates the application object and runs the slots. The include after it is needed because a
// Q_OBJECT class declared in a .cpp file must have its moc output compiled in the same file.
QTEST_MAIN(SettingsAccountTest)
#include "tst_account.moc"
