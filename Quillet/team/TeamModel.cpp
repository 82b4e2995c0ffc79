/*
 * Shows the first workspace in the user's list and carries out the changes to it: creating one,
 * inviting, revoking invites and removing members. start() gets a client and calls load(), which
 * fetches the list, then the first workspace's detail and, for managers, its activity. Changes use
 * the same client and afterwards read the workspace again, so what is shown comes from the
 * service. Coroutines that touch the model after a wait first check a QPointer to it, and a flag
 * or id set per operation keeps the same request from going out twice.
 */
#include "team/TeamModel.h"

#include "service/APIClient.h"
#include "service/APIError.h"
#include "session/AppState.h"
#include "team/TeamText.h"
#include "core/TextTrim.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>

Q_LOGGING_CATEGORY(lcTeam, "com.quillet.macos.team")

namespace quillet {

namespace {

const QString loadFailed = QStringLiteral("Couldn't load your workspace. Try again.");
const QString createFailed = QStringLiteral("Couldn't create the workspace. Try again.");
const QString inviteFailed = QStringLiteral("Couldn't send the invite. Try again.");
const QString revokeFailed = QStringLiteral("Couldn't revoke that invite. Try again.");

bool isManagerRole(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

// The pointer is taken by value so that the coroutine holds its own copy: the action that called
// it may be replaced or destroyed while the load is under way.
QCoro::Task<void> reloadOrgs(QPointer<AppState> state)
{
    if (state)
        co_await state->loadOrgs();
}

// A client that went away mid-operation fails the operation like a lost connection.
APIClient &liveClient(const QPointer<APIClient> &api)
{
    if (!api)
        throw APIError::network();
    return *api;
}

} // namespace

// The default action does nothing, so the code that awaits it after a change need not ask whether
// one was installed.
TeamModel::TeamModel(QObject *parent)
    : QObject(parent)
    , m_onMembershipChanged([]() -> QCoro::Task<void> { co_return; })
{ }

TeamModel::~TeamModel() = default;

void TeamModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
}

QVariant TeamModel::qmlDetail() const
{
    return qmlOptional(m_detail);
}

QVariant TeamModel::qmlAnalytics() const
{
    return qmlOptional(m_analytics);
}

void TeamModel::setNewWorkspaceName(const QString &name)
{
    if (m_newWorkspaceName == name)
        return;
    m_newWorkspaceName = name;
    Q_EMIT newWorkspaceNameChanged();
    // canCreate() and canInvite() are computed from the two texts and the busy state, so the
    // setters of all three announce inputsChanged besides their own signal.
    Q_EMIT inputsChanged();
}

void TeamModel::setInviteEmail(const QString &email)
{
    if (m_inviteEmail == email)
        return;
    m_inviteEmail = email;
    Q_EMIT inviteEmailChanged();
    Q_EMIT inputsChanged();
}

bool TeamModel::canManage() const
{
    return m_detail && isManagerRole(m_detail->role);
}

bool TeamModel::canCreate() const
{
    // The busy state is shared: while a workspace is being created no invitation is offered
    // either, and the other way round.
    return !m_busy && !trimSpacesAndTabs(m_newWorkspaceName).isEmpty();
}

bool TeamModel::canInvite() const
{
    return !m_busy && !trimSpacesAndTabs(m_inviteEmail).isEmpty();
}

QString TeamModel::roleText(const QString &role)
{
    return capitalizedWords(role);
}

QString TeamModel::displayName(const QVariant &person)
{
    // The exact type is compared before the cast because constData() is untyped; reading another
    // record through the wrong type would be undefined behaviour. Any other value, an empty
    // variant included, gives an empty name.
    if (person.metaType() == QMetaType::fromType<OrgMember>()) {
        const auto &m = *static_cast<const OrgMember *>(person.constData());
        return personDisplayName(m.name, m.email);
    }
    if (person.metaType() == QMetaType::fromType<OrgMemberStats>()) {
        const auto &s = *static_cast<const OrgMemberStats *>(person.constData());
        return personDisplayName(s.name, s.email);
    }
    return {};
}

QString TeamModel::minutesText(double minutes)
{
    return wholeMinutesText(minutes);
}

bool TeamModel::canRemove(const QVariant &member) const
{
    if (!canManage() || member.metaType() != QMetaType::fromType<OrgMember>())
        return false;
    // An admin may thus remove members and other admins, but an owner is not removable by anyone,
    // not even by another owner.
    return static_cast<const OrgMember *>(member.constData())->role != QLatin1String("owner");
}

QCoro::Task<void> TeamModel::start()
{
    if (m_appState) {
        if (!m_api) {
            // The screen's own client, with the token stored at the time it opens.
            m_ownApi = m_appState->makeScreenClient();
            // m_ownApi keeps the client alive and m_api is what the requests use. A second start()
            // finds m_api set and keeps the same client.
            m_api = m_ownApi.get();
        }
        m_onMembershipChanged = [state = QPointer<AppState>(m_appState)] { return reloadOrgs(state); };
    }
    co_await load();
}

QCoro::Task<void> TeamModel::load()
{
    if (!m_api)
        co_return;
    QPointer<TeamModel> self(this);
    QPointer<APIClient> api = m_api;
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        QList<OrgSummary> list = co_await liveClient(api).listOrgs();
        if (!self)
            co_return;
        setOrgs(list);
        if (list.isEmpty()) {
            // Having no workspace is a normal answer, not a failure: the detail is cleared and the
            // error stays empty.
            setDetail(std::nullopt);
            co_return;
        }
        const QString id = list.first().id;
        OrgDetail detail = co_await liveClient(api).getOrg(id);
        if (!self)
            co_return;
        // Read before the detail is moved away in the next step.
        const bool manager = isManagerRole(detail.role);
        setDetail(std::move(detail));
        if (!manager)
            co_return;
        // Activity is an extra: if it cannot be loaded, the workspace stays on show without an
        // error, and the empty value replaces any activity shown before.
        std::optional<OrgAnalytics> analytics;
        try {
            analytics = co_await liveClient(api).getOrgAnalytics(id);
        } catch (...) {
            qCInfo(lcTeam) << "workspace activity could not be loaded";
        }
        if (!self)
            co_return;
        setAnalytics(std::move(analytics));
        co_return;
    } catch (...) {
        // Kept beyond the handler so that a failed list and a failed detail end in the same steps
        // below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // An unset list means that none has arrived yet. A failed first load turns it into an empty
    // one, which ends that state; a later failure leaves the list from the earlier load in place.
    if (!m_orgs)
        setOrgs(QList<OrgSummary>());
    setError(APIError::messageOf(failure, loadFailed));
}

QCoro::Task<void> TeamModel::createWorkspace()
{
    const QString name = trimSpacesAndTabs(m_newWorkspaceName);
    // m_creating, not the shared busy state, is what stops a second request. It stays set through
    // the reload and the membership action too, as the guard below lets go only when the coroutine
    // ends.
    if (name.isEmpty() || !m_api || m_creating)
        co_return;
    QPointer<TeamModel> self(this);
    QPointer<APIClient> api = m_api;
    m_creating = true;
    const auto sent = qScopeGuard([self] {
        if (self)
            self->m_creating = false;
    });
    setBusy(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await liveClient(api).createOrg(name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The name stays in the field on this path, so the user can try again without typing it
        // anew.
        setError(APIError::messageOf(failure, createFailed));
        setBusy(false);
        co_return;
    }
    // What was typed while the request ran stays.
    setNewWorkspaceName(textTypedAfter(m_newWorkspaceName, name));
    // load() clears the error and may set one of its own. The membership action below runs either
    // way, because the workspace exists by now.
    co_await load();
    if (!self)
        co_return;
    // A copy: the screen may install another action while this one runs.
    const MembershipAction action = m_onMembershipChanged;
    co_await action();
    if (self)
        setBusy(false);
}

QCoro::Task<void> TeamModel::sendInvite()
{
    if (!m_detail || !m_api)
        co_return;
    // Copied because m_detail can be replaced during the waits; the invitation and the reading
    // after it must concern the same workspace.
    const QString orgId = m_detail->id;
    const QString email = trimSpacesAndTabs(m_inviteEmail);
    if (email.isEmpty() || m_inviting)
        co_return;
    QPointer<TeamModel> self(this);
    QPointer<APIClient> api = m_api;
    m_inviting = true;
    const auto sent = qScopeGuard([self] {
        if (self)
            self->m_inviting = false;
    });
    setBusy(true);
    setError(std::nullopt);
    setNotice(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await liveClient(api).inviteToOrg(orgId, email, QStringLiteral("member"));
        if (!self)
            co_return;
        // Told as soon as the service has taken the invitation, without waiting for the workspace
        // to be read again.
        setNotice(QStringLiteral("Invitation sent to ") + email + QLatin1Char('.'));
        setInviteEmail(textTypedAfter(m_inviteEmail, email));
        OrgDetail detail = co_await liveClient(api).getOrg(orgId);
        if (!self)
            co_return;
        setDetail(std::move(detail));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(APIError::messageOf(failure, inviteFailed));
        setBusy(false);
        co_return;
    }
    // Not tied to this invitation: it clears whatever notice is shown then.
    QTimer::singleShot(m_noticeDuration, this, [this] { setNotice(std::nullopt); });
    setBusy(false);
}

// Runs one change and, if wanted, reads the workspace again, keeping the two failures apart. A
// failed change gives a failure with changed false; a change that worked but could not be read
// back gives a failure with changed true; full success gives no failure and changed true. The id
// and the change are taken by value so that they live in the coroutine until its waits are over,
// captures included.
QCoro::Task<TeamModel::ChangeOutcome> TeamModel::changeThenReread(QString orgId, WorkspaceChange change, bool reread)
{
    QPointer<TeamModel> self(this);
    QPointer<APIClient> api = m_api;
    try {
        co_await change(liveClient(api), orgId);
    } catch (...) {
        co_return ChangeOutcome {std::current_exception(), false};
    }
    // The change is done even if the screen has closed meanwhile, so it is reported as such; there
    // is just nobody left to show a fresh detail to.
    if (!self || !reread)
        co_return ChangeOutcome {{}, true};
    try {
        OrgDetail detail = co_await liveClient(api).getOrg(orgId);
        if (self)
            setDetail(std::move(detail));
    } catch (...) {
        co_return ChangeOutcome {std::current_exception(), true};
    }
    co_return ChangeOutcome {{}, true};
}

// Brings the shown detail up to date by hand after a change that could not be read back. If
// another workspace is shown by then, nothing happens. The edit is made on a copy and goes through
// setDetail(), so the member and invite rows follow and the signal is sent.
void TeamModel::applyUnread(const QString &orgId, const std::function<void(OrgDetail &)> &apply)
{
    if (!m_detail || m_detail->id != orgId)
        return;
    OrgDetail detail = *m_detail;
    apply(detail);
    setDetail(std::move(detail));
}

bool TeamModel::isSignedInUser(const QString &userId) const
{
    return m_appState && m_appState->isSignedIn() && m_appState->user() && m_appState->user()->id == userId;
}

// Revocations are tracked by invite id: a second press on the same invite sends nothing, while
// other invites can be revoked alongside it.
QCoro::Task<void> TeamModel::revokeInvite(OrgInvite invite)
{
    if (!m_detail || !m_api || m_revoking.contains(invite.id))
        co_return;
    QPointer<TeamModel> self(this);
    m_revoking.insert(invite.id);
    const auto sent = qScopeGuard([self, id = invite.id] {
        if (self)
            self->m_revoking.remove(id);
    });
    // Named, not temporaries inside the co_await: GCC 12 mishandles those.
    const QString orgId = m_detail->id;
    WorkspaceChange revoke
        = [id = invite.id](APIClient &api, const QString &org) { return api.revokeOrgInvite(org, id); };
    const ChangeOutcome outcome = co_await changeThenReread(orgId, std::move(revoke));
    // Only a change that did not happen counts as a failure for the user. With changed true and a
    // failed reading, this is null and the error text is cleared at the end.
    const std::exception_ptr failure = outcome.changed ? nullptr : outcome.failure;
    if (!self)
        co_return;
    // Withdrawn, though the workspace could not be read again: shown so.
    if (outcome.changed && outcome.failure) {
        applyUnread(orgId,
            [&](OrgDetail &detail) { detail.invites.removeIf([&](const OrgInvite &i) { return i.id == invite.id; }); });
    }
    setError(failure ? std::optional<QString>(APIError::messageOf(failure, revokeFailed)) : std::nullopt);
}

QCoro::Task<void> TeamModel::removeMember(OrgMember member)
{
    if (!m_detail || !m_api || m_removing.contains(member.userId))
        co_return;
    QPointer<TeamModel> self(this);
    m_removing.insert(member.userId);
    const auto sent = qScopeGuard([self, id = member.userId] {
        if (self)
            self->m_removing.remove(id);
    });
    const QString orgId = m_detail->id;
    // Removing oneself is leaving: the workspace is no longer the user's to show.
    const bool leaving = isSignedInUser(member.userId);
    WorkspaceChange remove
        = [id = member.userId](APIClient &api, const QString &org) { return api.removeOrgMember(org, id); };
    // After leaving, the detail is not read again, so the outcome carries no reading failure and
    // applyUnread() is skipped below.
    const ChangeOutcome outcome = co_await changeThenReread(orgId, std::move(remove), !leaving);
    const std::exception_ptr failure = outcome.changed ? nullptr : outcome.failure;
    if (!self)
        co_return;
    // Removed, though the workspace could not be read again: shown so.
    if (outcome.changed && outcome.failure) {
        applyUnread(orgId, [&](OrgDetail &detail) {
            detail.members.removeIf([&](const OrgMember &m) { return m.userId == member.userId; });
        });
    }
    if (failure) {
        // A record with an empty name still names the member by it.
        const QString who = member.name ? *member.name : member.email;
        setError(
            APIError::messageOf(failure, QStringLiteral("Couldn't remove ") + who + QStringLiteral(". Try again.")));
        // Nobody was removed, so the membership action is not run.
        co_return;
    }
    if (leaving) {
        // The screen loads again: the next workspace, or the card that makes one.
        co_await load();
        if (!self)
            co_return;
    }
    // Runs after any removal that worked, one's own or another member's, and after the reload when
    // leaving.
    const MembershipAction action = m_onMembershipChanged;
    co_await action();
    // When leaving, load() has already cleared the error or set its own, and that message must not
    // be wiped here.
    if (self && !leaving)
        setError(std::nullopt);
}

void TeamModel::startLater()
{
    QCoro::connect(start(), this, [] {});
}

void TeamModel::createWorkspaceLater()
{
    QCoro::connect(createWorkspace(), this, [] {});
}

void TeamModel::sendInviteLater()
{
    QCoro::connect(sendInvite(), this, [] {});
}

void TeamModel::revokeInviteLater(const QVariant &invite)
{
    // A value of another type is dropped without a message; value() would otherwise hand on a
    // default-made invite with no id of a real one.
    if (invite.metaType() == QMetaType::fromType<OrgInvite>())
        QCoro::connect(revokeInvite(invite.value<OrgInvite>()), this, [] {});
}

void TeamModel::removeMemberLater(const QVariant &member)
{
    if (member.metaType() == QMetaType::fromType<OrgMember>())
        QCoro::connect(removeMember(member.value<OrgMember>()), this, [] {});
}

void TeamModel::setOrgs(std::optional<QList<OrgSummary>> orgs)
{
    m_orgs = std::move(orgs);
    Q_EMIT orgsChanged();
}

// The one place where the detail changes, so the member and invite rows cannot drift from it.
// Without a detail both row lists become empty. There is no test for equality: each call refills
// the rows and sends the signal.
void TeamModel::setDetail(std::optional<OrgDetail> detail)
{
    m_detail = std::move(detail);
    m_members.assign(m_detail ? m_detail->members : QList<OrgMember>(), [](const OrgMember &m) { return m.userId; });
    m_invites.assign(m_detail ? m_detail->invites : QList<OrgInvite>(), [](const OrgInvite &i) { return i.id; });
    Q_EMIT detailChanged();
}

void TeamModel::setAnalytics(std::optional<OrgAnalytics> analytics)
{
    m_analytics = std::move(analytics);
    // Rows are keyed by user id, as the member rows are; without analytics the list is emptied.
    m_activity.assign(
        m_analytics ? m_analytics->members : QList<OrgMemberStats>(), [](const OrgMemberStats &m) { return m.userId; });
    Q_EMIT analyticsChanged();
}

void TeamModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT isBusyChanged();
    Q_EMIT inputsChanged();
}

void TeamModel::setError(std::optional<QString> error)
{
    // Operations clear the error at their start even when there is none, and this check keeps that
    // from sending a needless signal.
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void TeamModel::setNotice(std::optional<QString> notice)
{
    if (m_notice == notice)
        return;
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

} // namespace quillet
