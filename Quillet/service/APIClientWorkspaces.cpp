/*
 * Sends the workspace calls of the service: a method builds its path, adds a JSON payload if it
 * posts, and awaits the shared get, post or deletePath helper. Ids reach a path only through
 * segment(), which joinPath() sets between the fixed pieces. Arguments are taken by value, so the
 * coroutine owns them while it is suspended.
 */
#include "service/APIClientRequests.h"

namespace quillet {

namespace json = quilletkit::json;

// ---- workspaces -----------------------------------------------------------------

QCoro::Task<QList<OrgSummary>> APIClient::listOrgs()
{
    co_return co_await get<QList<OrgSummary>>(QStringLiteral("/orgs"));
}

QCoro::Task<OrgSummary> APIClient::createOrg(QString name)
{
    const QJsonValue payload = json::Writer().set(u"name", name).take();
    co_return co_await post<OrgSummary>(QStringLiteral("/orgs"), payload);
}

QCoro::Task<OrgDetail> APIClient::getOrg(QString orgId)
{
    co_return co_await get<OrgDetail>(joinPath(u"/orgs/", segment(orgId)));
}

QCoro::Task<OrgInvite> APIClient::inviteToOrg(QString orgId, QString email, QString role)
{
    const QJsonValue payload = json::Writer().set(u"email", email).set(u"role", role).take();
    co_return co_await post<OrgInvite>(joinPath(u"/orgs/", segment(orgId), u"/invites"), payload);
}

QCoro::Task<OrgAnalytics> APIClient::getOrgAnalytics(QString orgId)
{
    co_return co_await get<OrgAnalytics>(joinPath(u"/orgs/", segment(orgId), u"/analytics"));
}

// The path names the recording and the workspace travels in the body, where orgId may hold no
// value.
QCoro::Task<Recording> APIClient::shareRecordingWithOrg(QString recordingId, std::optional<QString> orgId)
{
    const QJsonValue payload = json::Writer().set(u"org_id", orgId).take();
    co_return co_await post<Recording>(joinPath(u"/recordings/", segment(recordingId), u"/share"), payload);
}

QCoro::Task<void> APIClient::revokeOrgInvite(QString orgId, QString inviteId)
{
    // Ids "o1" and "i2", if segment() leaves them unchanged, give "/orgs/o1/invites/i2".
    co_await deletePath(joinPath(u"/orgs/", segment(orgId), u"/invites/", segment(inviteId)));
}

QCoro::Task<void> APIClient::removeOrgMember(QString orgId, QString userId)
{
    co_await deletePath(joinPath(u"/orgs/", segment(orgId), u"/members/", segment(userId)));
}

} // namespace quillet
