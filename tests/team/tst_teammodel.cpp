// The team workspace model against the fake service: what a load asks for
// and keeps, creating a workspace, invitations and removals, their failures,
// and the membership action that keeps the application's list in step.
#include "TeamTestSupport.h"
#include "../app/AppTestSupport.h"
#include "../ask/AskTestSupport.h"

#include "team/TeamModel.h"

#include <QCoroTask>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

// One member for each role and each form of name: u1 is an owner with a name, u2 an admin with an
// empty name, u3 a plain member with no name key. Tests rely on this order, for example by taking
// at(2) as the member to remove.
QJsonArray threeMembers()
{
    return {memberJson("u1", "ada@example.com", "owner", "Ada"), memberJson("u2", "grace@example.com", "admin", ""),
        memberJson("u3", "linus@example.com", "member")};
}

// A model wired to the fake service with one workspace, o1, whose list, detail and activity all
// answer with success. Tests replace single routes after construction to make one step fail or
// change. The model is a member of the derived struct, so it is destroyed before the client it
// points to in the base.
struct Fixture : ClientFixture
{
    TeamModel model;
    QStringList events; // what the membership action saw, in order
    Fixture(const QString &role = QStringLiteral("owner"))
    {
        fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "Northwind", role)}));
        fake.answer("GET", "/orgs/o1",
            Reply::json(200, orgDetailJson("o1", role, threeMembers(), {inviteJson("i1", "new@example.com")})));
        fake.answer("GET", "/orgs/o1/analytics",
            Reply::json(200, analyticsJson({statsJson("u1", "ada@example.com", 10.5, "Ada")})));
        model.setApi(api.get());
        // Short enough for a test to see a notice go: invitation() waits for that, and
        // invitationAcceptedButReReadFails() waits 120 ms, three times as long, to see that one
        // stays.
        model.setNoticeDuration(40ms);
        // Notes whether the model was still busy when the action ran, so one entry shows both that
        // it ran and at which stage. The tests expect "busy" after creating a workspace and "idle"
        // after a removal.
        model.setMembershipAction([this]() -> QCoro::Task<void> {
            events << (model.isBusy() ? QStringLiteral("busy") : QStringLiteral("idle"));
            co_return;
        });
    }
    // Brings the model to its loaded state and then forgets those requests, so that calls()
    // afterwards lists just what the step under test has sent.
    void loadFirst()
    {
        QCoro::waitFor(model.load());
        fake.clearRequests();
    }
};

// Builds a member by hand, for removals that must not depend on the loaded detail: an id it does
// not hold, or one that cannot be put into a path.
OrgMember member(const QString &userId, std::optional<QString> name, const QString &email)
{
    OrgMember m;
    m.userId = userId;
    m.name = std::move(name);
    m.email = email;
    m.role = QStringLiteral("member");
    return m;
}

} // namespace

// Each test makes its own fixture, so routes and model state do not carry over to the next one. Qt
// Test runs a slot once for every row that the slot of the same name ending in _data has added.
class TeamModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ownerLoadsListDetailThenActivity();
    void roles_data();
    void roles();
    void noWorkspaceMakesNoFurtherRequest();
    void loadFailures_data();
    void loadFailures();
    void failedActivityIsNoError();
    void createWorkspace();
    void createWorkspaceIgnoresBlankNames();
    void failedCreateKeepsTheName();
    void failedReloadAfterCreateStillRunsTheAction();
    void invitation();
    void invitationIgnoresBlankAddressOrNoWorkspace();
    void invitationAcceptedButReReadFails();
    void revokeAndRemove();
    void changeMadeThoughTheRereadFailed_data();
    void changeMadeThoughTheRereadFailed();
    void failureTexts_data();
    void failureTexts();
    void secondPressWhileTheRequestRunsSendsNothing_data();
    void secondPressWhileTheRequestRunsSendsNothing();
    void removingYourselfLeavesTheWorkspace();
    void startUsesTheStoredTokenAndReloadsTheAppList();
    void closingTheScreenMidRequestIsHarmless();
};

void TeamModelTest::ownerLoadsListDetailThenActivity()
{
    Fixture f;
    QSignalSpy detail(&f.model, &TeamModel::detailChanged);
    QVERIFY(!f.model.orgsLoaded());
    QCoro::waitFor(f.model.load());
    // The exact list fixes the order as well: the detail needs the id from the list, and the
    // activity comes last.
    QCOMPARE(f.calls(), (QStringList {"GET /orgs", "GET /orgs/o1", "GET /orgs/o1/analytics"}));
    QVERIFY(f.model.orgsLoaded());
    QCOMPARE(f.model.detail()->members.size(), 3);
    QCOMPARE(f.model.detail()->invites.first().id, QStringLiteral("i1"));
    QVERIFY(f.model.canManage());
    QCOMPARE(f.model.analytics()->members.first().minutesMonth, 10.5);
    QVERIFY(!f.model.hasError());
    // The last request is the one for the activity, so this shows that the token still goes along
    // with the third call.
    QCOMPARE(f.fake.lastRequest().header("Authorization"), QByteArray("Bearer tok"));
    // Three answers arrive during the load, yet the detail is announced once.
    QCOMPARE(detail.count(), 1);
}

void TeamModelTest::roles_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("manager");
    QTest::newRow("owner") << "owner" << true;
    QTest::newRow("admin") << "admin" << true;
    QTest::newRow("member") << "member" << false;
    // Roles are compared exactly, so a spelling that differs in case gives no rights, just like an
    // empty role.
    QTest::newRow("capitalised owner is not an owner") << "Owner" << false;
    QTest::newRow("upper-case admin") << "ADMIN" << false;
    QTest::newRow("empty") << "" << false;
}

void TeamModelTest::roles()
{
    QFETCH(QString, role);
    QFETCH(bool, manager);
    Fixture f;
    // Activity from an earlier load as an owner stays when the role changes.
    QCoro::waitFor(f.model.load());
    QVERIFY(f.model.analytics());
    // The role changes in the detail alone, while the list still says owner. This shows that
    // canManage() follows the detail and not the list entry.
    f.fake.answer("GET", "/orgs/o1", Reply::json(200, orgDetailJson("o1", role, threeMembers())));
    // The new activity has no members and the one loaded before has one, so the size checked below
    // tells them apart: a manager gets 0 from the fresh answer, while a plain member keeps the 1
    // from the first load.
    f.fake.answer("GET", "/orgs/o1/analytics", Reply::json(200, analyticsJson({})));
    f.fake.clearRequests();
    QCoro::waitFor(f.model.load());
    QCOMPARE(f.model.canManage(), manager);
    QCOMPARE(f.calls().contains(QStringLiteral("GET /orgs/o1/analytics")), manager);
    QVERIFY(f.model.analytics());
    QCOMPARE(f.model.analytics()->members.size(), manager ? 0 : 1);
    // Only owners and administrators may remove, and never an owner.
    const QVariantList members = f.model.detail()->qmlMembers();
    QCOMPARE(f.model.canRemove(members.at(0)), false);
    QCOMPARE(f.model.canRemove(members.at(1)), manager);
    QCOMPARE(f.model.canRemove(members.at(2)), manager);
}

// An empty list after a loaded workspace clears the detail and with it the right to manage.
// Without an id from the list there is no detail or activity to ask for.
void TeamModelTest::noWorkspaceMakesNoFurtherRequest()
{
    Fixture f;
    f.loadFirst();
    QVERIFY(f.model.detail());
    f.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    QCoro::waitFor(f.model.load());
    QCOMPARE(f.calls(), QStringList {"GET /orgs"});
    QVERIFY(f.model.orgsLoaded());
    QVERIFY(f.model.orgs()->isEmpty());
    QVERIFY(!f.model.detail());
    QVERIFY(!f.model.canManage());
    QVERIFY(f.model.analytics()); // kept
}

void TeamModelTest::loadFailures_data()
{
    QTest::addColumn<bool>("loadedBefore");
    QTest::addColumn<QString>("failing");
    // The size of the list once the load has failed: 0 when the first list did not come, 1 when it
    // came before the detail failed or was kept from an earlier load.
    QTest::addColumn<int>("orgsAfter");
    QTest::newRow("first list") << false << "/orgs" << 0;
    QTest::newRow("first detail") << false << "/orgs/o1" << 1;
    QTest::newRow("later list keeps the list") << true << "/orgs" << 1;
}

void TeamModelTest::loadFailures()
{
    QFETCH(bool, loadedBefore);
    QFETCH(QString, failing);
    QFETCH(int, orgsAfter);
    Fixture f;
    if (loadedBefore)
        f.loadFirst();
    f.fake.answer("GET", failing, Reply::error(503, "The service is busy."));
    QCoro::waitFor(f.model.load());
    QVERIFY(f.model.orgsLoaded()); // never nil again: the screen leaves its spinner
    QCOMPARE(f.model.orgs()->size(), orgsAfter);
    QCOMPARE(f.model.error(), std::optional<QString>(QStringLiteral("The service is busy.")));
    // A detail is left after the failure just when an earlier load had set one; a failed first
    // load leaves none.
    QCOMPARE(bool(f.model.detail()), loadedBefore);
    // A successful load clears the text.
    f.fake.clearRoutes();
    // An empty list is enough for a load to succeed, since nothing further is asked for without a
    // workspace. The other routes can therefore stay cleared.
    f.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    QCoro::waitFor(f.model.load());
    QVERIFY(!f.model.hasError());
}

void TeamModelTest::failedActivityIsNoError()
{
    Fixture f;
    f.loadFirst();
    QVERIFY(f.model.analytics());
    // The status is 200 but members is a number where a list belongs, so the failure comes from
    // reading the answer. The old activity is dropped here, unlike in roles(), where it stays
    // because none was asked for.
    f.fake.answer("GET", "/orgs/o1/analytics", Reply::raw(200, "{\"members\": 3}", "application/json"));
    QCoro::waitFor(f.model.load());
    QVERIFY(f.model.detail());
    QVERIFY(!f.model.analytics());
    QVERIFY(!f.model.hasError());
}

void TeamModelTest::createWorkspace()
{
    Fixture f;
    f.fake.answer("POST", "/orgs", Reply::json(200, orgJson("o2", "Acme", "owner")));
    // Spaces, a tab and a no-break space surround the name and must go, while the space inside it
    // must stay: the request carries "Acme Labs".
    f.model.setNewWorkspaceName(QStringLiteral(" \tAcme Labs\u00a0 "));
    QVERIFY(f.model.canCreate());
    QSignalSpy busy(&f.model, &TeamModel::isBusyChanged);
    QCoro::waitFor(f.model.createWorkspace());
    // The list route still holds o1 alone, so the reload goes on to the detail of o1 and not to
    // that of the o2 just created.
    QCOMPARE(f.calls(), (QStringList {"POST /orgs", "GET /orgs", "GET /orgs/o1", "GET /orgs/o1/analytics"}));
    QCOMPARE(f.fake.requests().first().json(), QJsonValue(QJsonObject {{"name", "Acme Labs"}}));
    QCOMPARE(f.model.newWorkspaceName(), QString());
    // The action runs after the reload, while the model is still busy.
    QCOMPARE(f.events, QStringList {"busy"});
    QVERIFY(!f.model.isBusy());
    // One change to busy and one back: the request, the reload and the action all fall within a
    // single busy stretch.
    QCOMPARE(busy.count(), 2);
    QVERIFY(f.model.detail());
}

void TeamModelTest::createWorkspaceIgnoresBlankNames()
{
    Fixture f;
    // The tab and the em space are trimmed like plain spaces, which leaves an empty name. The call
    // then returns before it turns busy or sends a request.
    f.model.setNewWorkspaceName(QStringLiteral(" \t\u2003 "));
    QVERIFY(!f.model.canCreate());
    QSignalSpy busy(&f.model, &TeamModel::isBusyChanged);
    QCoro::waitFor(f.model.createWorkspace());
    QCOMPARE(f.fake.requestCount(), 0);
    QCOMPARE(busy.count(), 0);
    // A line break is not trimmed: it is sent as typed.
    f.fake.answer("POST", "/orgs", Reply::json(200, orgJson("o2", "x", "owner")));
    f.model.setNewWorkspaceName(QStringLiteral("\n"));
    QCoro::waitFor(f.model.createWorkspace());
    QCOMPARE(f.fake.requests().first().json(), QJsonValue(QJsonObject {{"name", "\n"}}));
}

// A create that fails stops there: the typed name stays for another try, the list is not loaded
// again and the membership action does not run.
void TeamModelTest::failedCreateKeepsTheName()
{
    Fixture f;
    f.fake.answer("POST", "/orgs", Reply::drop());
    f.model.setNewWorkspaceName(QStringLiteral("Acme"));
    QCoro::waitFor(f.model.createWorkspace());
    QCOMPARE(f.model.newWorkspaceName(), QStringLiteral("Acme"));
    QVERIFY(f.model.hasError());
    // This failure brings no sentence from the service, so the test asks for some text without
    // fixing its words.
    QVERIFY(!f.model.errorText().isEmpty());
    QVERIFY(!f.model.isBusy());
    QVERIFY(f.events.isEmpty());
    QVERIFY(!f.calls().contains(QStringLiteral("GET /orgs")));
}

// The workspace exists as soon as the POST succeeds. A listing that fails afterwards is told as an
// error, but it neither holds back the membership action nor brings the typed name back.
void TeamModelTest::failedReloadAfterCreateStillRunsTheAction()
{
    Fixture f;
    f.fake.answer("POST", "/orgs", Reply::json(200, orgJson("o2", "Acme", "owner")));
    f.fake.answer("GET", "/orgs", Reply::error(500, "Listing failed."));
    f.model.setNewWorkspaceName(QStringLiteral("Acme"));
    QCoro::waitFor(f.model.createWorkspace());
    QCOMPARE(f.model.errorText(), QStringLiteral("Listing failed."));
    QCOMPARE(f.events, QStringList {"busy"});
    QVERIFY(!f.model.isBusy());
    QCOMPARE(f.model.newWorkspaceName(), QString());
}

void TeamModelTest::invitation()
{
    Fixture f;
    f.loadFirst();
    f.fake.answer("POST", "/orgs/o1/invites", Reply::json(201, inviteJson("i2", "sam@example.com")));
    f.model.setInviteEmail(QStringLiteral("  sam@example.com "));
    QCoro::waitFor(f.model.sendInvite());
    // After an invitation the detail alone is read again; the list and the activity are left as
    // they are.
    QCOMPARE(f.calls(), (QStringList {"POST /orgs/o1/invites", "GET /orgs/o1"}));
    QCOMPARE(
        f.fake.requests().first().json(), QJsonValue(QJsonObject {{"email", "sam@example.com"}, {"role", "member"}}));
    QCOMPARE(f.model.noticeText(), QStringLiteral("Invitation sent to sam@example.com."));
    QCOMPARE(f.model.inviteEmail(), QString());
    QVERIFY(!f.model.isBusy());
    QVERIFY(f.events.isEmpty()); // an invitation changes no membership
    // The notice clears by itself after the 40 ms set in the fixture. QTRY_VERIFY keeps the event
    // loop turning while it waits, so the delayed clearing can happen.
    QTRY_VERIFY(!f.model.hasNotice());
}

void TeamModelTest::invitationIgnoresBlankAddressOrNoWorkspace()
{
    Fixture f;
    f.model.setInviteEmail(QStringLiteral("sam@example.com"));
    QCoro::waitFor(f.model.sendInvite()); // nothing loaded yet
    f.loadFirst();
    // Nothing is left of this address after trimming, so canInvite() is false even with a
    // workspace loaded.
    f.model.setInviteEmail(QStringLiteral(" \t "));
    QVERIFY(!f.model.canInvite());
    QCoro::waitFor(f.model.sendInvite());
    QCOMPARE(f.fake.requestCount(), 0);
    QVERIFY(!f.model.isBusy());
}

void TeamModelTest::invitationAcceptedButReReadFails()
{
    Fixture f;
    f.loadFirst();
    // Answered with 200 here and with 201 in invitation(): both count as sent.
    f.fake.answer("POST", "/orgs/o1/invites", Reply::json(200, inviteJson("i2", "sam@example.com")));
    f.fake.answer("GET", "/orgs/o1", Reply::error(500, "Try later."));
    f.model.setInviteEmail(QStringLiteral("sam@example.com"));
    QCoro::waitFor(f.model.sendInvite());
    // The error and the notice stand side by side: the invitation went out and the re-read failed.
    // The field is emptied too, so the same address is not sent twice by mistake.
    QCOMPARE(f.model.errorText(), QStringLiteral("Try later."));
    QCOMPARE(f.model.noticeText(), QStringLiteral("Invitation sent to sam@example.com."));
    QCOMPARE(f.model.inviteEmail(), QString());
    QVERIFY(!f.model.isBusy());
    // No clearing was scheduled for it.
    QTest::qWait(120);
    QVERIFY(f.model.hasNotice());
}

void TeamModelTest::revokeAndRemove()
{
    Fixture f;
    // Without a workspace shown, nothing is sent.
    OrgInvite pending;
    pending.id = QStringLiteral("i1");
    QCoro::waitFor(f.model.revokeInvite(pending));
    QCoro::waitFor(f.model.removeMember(member(QStringLiteral("u3"), std::nullopt, {})));
    QCOMPARE(f.fake.requestCount(), 0);

    f.loadFirst();
    f.fake.answer("DELETE", "/orgs/o1/invites/i1", Reply::empty());
    f.fake.answer("DELETE", "/orgs/o1/members/:id", Reply::empty());
    // This detail has two members and no invitations, unlike the one from the first load, so the
    // checks below tell whether it was read after the change.
    f.fake.answer("GET", "/orgs/o1",
        Reply::json(200, orgDetailJson("o1", "owner", {threeMembers().at(0), threeMembers().at(1)})));
    // An earlier error stays while the operation runs and goes when it succeeds.
    f.fake.answerOnce("DELETE", "/orgs/o1/invites/i1", Reply::error(403, "Not allowed."));
    // The one-time answer serves this first try with the 403. The second try gets the lasting
    // route set before it and succeeds.
    QCoro::waitFor(f.model.revokeInvite(f.model.detail()->invites.first()));
    QCOMPARE(f.model.errorText(), QStringLiteral("Not allowed."));
    QCoro::waitFor(f.model.revokeInvite(f.model.detail()->invites.first()));
    QVERIFY(!f.model.hasError());
    QVERIFY(f.model.detail()->invites.isEmpty());
    QVERIFY(f.events.isEmpty());

    f.fake.clearRequests();
    // The id holds a space and a slash. Both have to be percent-encoded, or the slash would split
    // the id into two path segments and address something else.
    QCoro::waitFor(f.model.removeMember(member(QStringLiteral("user 3/x"), std::nullopt, {})));
    QCOMPARE(f.calls(), (QStringList {"DELETE /orgs/o1/members/user%203%2Fx", "GET /orgs/o1"}));
    // The removal runs the action when the model is not busy, unlike createWorkspace(), where it
    // runs inside the busy stretch.
    QCOMPARE(f.events, QStringList {"idle"});
    QCOMPARE(f.model.detail()->members.size(), 2);
}

// The change went through and only the re-read failed: the change is shown
// as made (the membership action runs for a removal), and no failure is told
// for it.
void TeamModelTest::changeMadeThoughTheRereadFailed_data()
{
    QTest::addColumn<bool>("removal");
    QTest::newRow("revoked invite") << false;
    QTest::newRow("removed member") << true;
}

void TeamModelTest::changeMadeThoughTheRereadFailed()
{
    QFETCH(bool, removal);
    Fixture f;
    f.loadFirst();
    QCOMPARE(f.model.detail()->members.size(), 3);
    QVERIFY(!f.model.detail()->invites.isEmpty());
    f.fake.answer("DELETE", "/orgs/o1/invites/i1", Reply::empty());
    f.fake.answer("DELETE", "/orgs/o1/members/:id", Reply::empty());
    // As the re-read fails, the shorter lists checked below cannot come from the service: the
    // model has to take the entry out of the detail it already holds.
    f.fake.answer("GET", "/orgs/o1", Reply::error(500, "Try later."));
    if (removal) {
        QCoro::waitFor(f.model.removeMember(f.model.detail()->members.at(2)));
        QCOMPARE(f.model.detail()->members.size(), 2);
        QCOMPARE(f.events, QStringList {"idle"});
    } else {
        // Counted before the call because the detail is different afterwards: the fixture's one
        // invitation becomes none.
        const qsizetype invites = f.model.detail()->invites.size();
        QCoro::waitFor(f.model.revokeInvite(f.model.detail()->invites.first()));
        QCOMPARE(f.model.detail()->invites.size(), invites - 1);
        QVERIFY(f.events.isEmpty());
    }
    QVERIFY(!f.model.hasError());
}

void TeamModelTest::failureTexts_data()
{
    QTest::addColumn<QString>("userId");
    // An invalid QVariant stands for a missing name, which failureTexts() turns into nullopt. An
    // empty string stays an empty name.
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("expected");
    // The service's own sentence wins; a request that cannot be formed is refused before sending.
    QTest::newRow("service sentence") << "u3" << QVariant("Linus") << "Gone away.";
    // As the last path segment, ".." would turn the call into a DELETE of the workspace path
    // /orgs/o1, and an empty id would aim at the members path as a whole. Both have to be refused
    // before a request is made.
    QTest::newRow("unsafe id, nothing sent") << ".." << QVariant() << "";
    QTest::newRow("empty id, nothing sent") << "" << QVariant("") << "";
}

void TeamModelTest::failureTexts()
{
    QFETCH(QString, userId);
    QFETCH(QVariant, name);
    QFETCH(QString, expected);
    Fixture f;
    f.loadFirst();
    f.fake.answer("DELETE", "/orgs/o1/members/:id", Reply::error(410, "Gone away."));
    const std::optional<QString> n = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
    QCoro::waitFor(f.model.removeMember(member(userId, n, QStringLiteral("linus@example.com"))));
    QVERIFY(f.model.hasError());
    // An empty expected text marks the rows where nothing may be sent. For those the error's words
    // are left open and the request count is checked instead.
    if (!expected.isEmpty())
        QCOMPARE(f.model.errorText(), expected);
    else
        QCOMPARE(f.fake.requestCount(), 0);
    QVERIFY(f.events.isEmpty());
}

// A second Return or click while the request runs sends nothing; what was
// typed into the field meanwhile stays once the request is through.
void TeamModelTest::secondPressWhileTheRequestRunsSendsNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("call");
    QTest::newRow("workspace name") << "create"
                                    << "POST /orgs";
    QTest::newRow("invitation") << "invite"
                                << "POST /orgs/o1/invites";
    QTest::newRow("revoke") << "revoke"
                            << "DELETE /orgs/o1/invites/i1";
    QTest::newRow("remove") << "remove"
                            << "DELETE /orgs/o1/members/u3";
}

void TeamModelTest::secondPressWhileTheRequestRunsSendsNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, call);
    Fixture f;
    f.loadFirst();
    // Destroying this object releases the held answer. Until held.reset() the request stays open,
    // so the second press surely comes while it runs, without any timing.
    auto held = std::make_unique<QObject>();
    // The text of the call serves twice: split here into the method and path of the route, and
    // whole as the log entry counted at the end.
    const QStringList parts = call.split(u' ');
    f.fake.answer(parts.at(0).toLatin1(), parts.at(1).toLatin1(),
        (action == u"create"          ? Reply::json(200, orgJson("o2", "Acme", "owner"))
                : action == u"invite" ? Reply::json(200, inviteJson("i2", "sam@example.com"))
                                      : Reply::empty())
            .heldUntil(held.get()));
    // Uses the calls that return at once. Waiting for the operation to finish would get nowhere
    // here, as its answer is held until after the second press.
    const auto press = [&] {
        if (action == u"create")
            f.model.createWorkspaceLater();
        else if (action == u"invite")
            f.model.sendInviteLater();
        else if (action == u"revoke")
            f.model.revokeInviteLater(QVariant::fromValue(f.model.detail()->invites.first()));
        else
            f.model.removeMemberLater(QVariant::fromValue(f.model.detail()->members.at(2)));
    };
    // Both fields are filled in for every row, which keeps the steps alike; revoke and remove use
    // neither.
    f.model.setNewWorkspaceName(QStringLiteral("Acme"));
    f.model.setInviteEmail(QStringLiteral("sam@example.com"));
    press();
    // The first request has to be out with the earlier text before the fields change below.
    QVERIFY(f.fake.waitForRequests(1));
    // Typed on while the request runs.
    f.model.setNewWorkspaceName(QStringLiteral("Acme Labs"));
    f.model.setInviteEmail(QStringLiteral("sam@example.com, kim@example.com"));
    press();
    held.reset();
    // A model that is not busy does not prove that the re-read was sent, since a removal's action
    // already finds it idle. The next line therefore waits for a second call as well.
    QTRY_VERIFY(!f.model.isBusy());
    QTRY_VERIFY(f.calls().size() >= 2); // the re-read after the change
    QCOMPARE(f.calls().count(call), 1);
    // The text that was sent is taken off the front of what the field holds now: "Acme Labs"
    // without "Acme" leaves " Labs", space included.
    if (action == u"create")
        QCOMPARE(f.model.newWorkspaceName(), QStringLiteral(" Labs"));
    // The same rule for the address: the one sent goes, and the comma with the second address
    // stays.
    if (action == u"invite")
        QCOMPARE(f.model.inviteEmail(), QStringLiteral(", kim@example.com"));
}

// Removing oneself is leaving the workspace: the screen loads again and
// shows the next workspace (or none), not the one left.
void TeamModelTest::removingYourselfLeavesTheWorkspace()
{
    // This fixture signs a user in, and the model is given the application's state below, so it
    // can tell that u1 is the user's own id.
    SessionFixture s;
    s.signInThroughRestore();
    s.fake.answer("GET", "/orgs",
        Reply::json(200, QJsonArray {orgJson("o1", "Northwind", "admin"), orgJson("o2", "Acme", "member")}));
    s.fake.answer("GET", "/orgs/o1",
        Reply::json(200,
            orgDetailJson("o1", "admin",
                {memberJson("u9", "grace@example.com", "owner", "Grace"),
                    memberJson("u1", "ada@example.com", "admin", "Ada")})));
    s.fake.answer("GET", "/orgs/o1/analytics", Reply::json(200, analyticsJson({})));
    s.fake.answer("GET", "/orgs/o2", Reply::json(200, orgDetailJson("o2", "member", threeMembers())));
    s.fake.answer("DELETE", "/orgs/o1/members/u1", Reply::empty());
    TeamModel model;
    model.setAppState(s.state.get());
    QCoro::waitFor(model.start());
    // With two workspaces in the list, the first one is shown.
    QCOMPARE(model.detail()->id, QStringLiteral("o1"));
    QVERIFY(model.canManage());

    // The service no longer lists the workspace left, nor lets its detail be read.
    s.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o2", "Acme", "member")}));
    s.fake.answer("GET", "/orgs/o1", Reply::error(403, "Not a member."));
    QCoro::waitFor(model.removeMember(model.detail()->members.at(1)));
    // Reading the detail again, as after the removal of someone else, would end in the 403 and
    // leave o1 on the screen. The move to o2 takes a new load that starts from the list.
    QCOMPARE(model.detail()->id, QStringLiteral("o2"));
    // The user was an admin in o1 and is a plain member in o2, so the right to manage has to go
    // with the workspace left.
    QVERIFY(!model.canManage());
    QVERIFY(!model.hasError());
    QCOMPARE(model.orgs()->size(), 1);

    // Leaving the last one shows the card that makes one.
    s.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    s.fake.answer("DELETE", "/orgs/o2/members/u1", Reply::empty());
    // Filled in by hand with the id and the address alone: the name and the role are not needed to
    // recognise the user's own entry.
    OrgMember self;
    self.userId = QStringLiteral("u1");
    self.email = QStringLiteral("ada@example.com");
    QCoro::waitFor(model.removeMember(self));
    QVERIFY(!model.detail());
    QVERIFY(model.orgs()->isEmpty());
}

void TeamModelTest::startUsesTheStoredTokenAndReloadsTheAppList()
{
    SessionFixture s;
    s.signInThroughRestore();
    // The application's list starts out empty, so the one entry found at the end must come from
    // the reload after the removal.
    QVERIFY(s.state->orgs().isEmpty());
    s.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "Northwind", "owner")}));
    s.fake.answer("GET", "/orgs/o1", Reply::json(200, orgDetailJson("o1", "owner", threeMembers())));
    s.fake.answer("GET", "/orgs/o1/analytics", Reply::json(200, analyticsJson({})));
    s.fake.answer("DELETE", "/orgs/o1/members/u3", Reply::empty());
    TeamModel model;
    model.setAppState(s.state.get());
    QCoro::waitFor(model.start());
    QVERIFY(model.api());
    // The model works through a client of its own, so the stored token has to reach that one too,
    // as the next check shows.
    QVERIFY(model.api() != &s.state->api());
    QCOMPARE(s.fake.lastRequest().header("Authorization"), QByteArray("Bearer stored"));
    QVERIFY(model.canManage());
    // This test sets no membership action: handing over the application's state is enough for a
    // removal to reload its list. The member removed is u3, not the user, so the workspace stays.
    QCoro::waitFor(model.removeMember(model.detail()->members.at(2)));
    // The application's own list was loaded again.
    QCOMPARE(s.state->orgs().size(), 1);
}

void TeamModelTest::closingTheScreenMidRequestIsHarmless()
{
    Fixture f;
    // The delay leaves time to delete the model after its request has arrived and before the
    // answer goes out.
    f.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "N", "owner")}).after(50ms));
    // Made on the heap so that it can be deleted in the middle of the request, while the client it
    // uses lives on in the fixture.
    auto *model = new TeamModel;
    model->setApi(f.api.get());
    model->startLater();
    QVERIFY(f.fake.waitForRequests(1));
    delete model;
    QVERIFY(f.waitForAnswers(1));
    // The answer came for nobody. A request it led to would have left as it
    // came, ahead of a later one through the same client.
    QCoro::waitFor(f.api->listOrgs());
    // The first call is the deleted model's and the second is the direct one above. A "GET
    // /orgs/o1" between them would mean that the load had gone on without its model.
    QCOMPARE(f.calls(), (QStringList {"GET /orgs", "GET /orgs"}));
}

// Runs the tests under a QCoreApplication, which does for a model that needs no window, so the
// suite needs no display.
QTEST_GUILESS_MAIN(TeamModelTest)
#include "tst_teammodel.moc"
