/*
 * Converts organisations, their members and invites, and their usage figures between C++ records
 * and JSON. OrgDetail nests the member and invite records, and OrgAnalytics nests per-member
 * figures beside the totals. Roles and invite statuses stay plain strings with no enum behind them
 * here, so unknown ones pass through unchanged. A member's last activity is the one date, and it
 * may be missing.
 */
#include "quilletkit/models/Workspace.h"

#include "models/RecordSupport.h"

namespace quilletkit {

OrgSummary OrgSummary::fromJson(const json::Object &o)
{
    // Id, name and role are all strings in a positional list, so their order has to match the
    // record; the compiler would not notice a swap.
    return OrgSummary {o.required<QString>(u"id"), o.required<QString>(u"name"), o.required<QString>(u"role"),
        o.required<qint64>(u"member_count")};
}

QJsonObject OrgSummary::toJson() const
{
    return json::Writer().set(u"id", id).set(u"name", name).set(u"role", role).set(u"member_count", memberCount).take();
}

OrgMember OrgMember::fromJson(const json::Object &o)
{
    return OrgMember {o.required<QString>(u"user_id"), o.required<QString>(u"email"), o.optional<QString>(u"name"),
        o.required<QString>(u"role")};
}

QJsonObject OrgMember::toJson() const
{
    return json::Writer().set(u"user_id", userId).set(u"email", email).set(u"name", name).set(u"role", role).take();
}

OrgInvite OrgInvite::fromJson(const json::Object &o)
{
    return OrgInvite {o.required<QString>(u"id"), o.required<QString>(u"email"), o.required<QString>(u"role"),
        o.required<QString>(u"status")};
}

QJsonObject OrgInvite::toJson() const
{
    return json::Writer().set(u"id", id).set(u"email", email).set(u"role", role).set(u"status", status).take();
}

OrgDetail OrgDetail::fromJson(const json::Object &o)
{
    // Starts with the same four members as OrgSummary and adds the two lists. The member count is
    // read separately and not taken from the list's size, so changing the list does not adjust it.
    return OrgDetail {o.required<QString>(u"id"), o.required<QString>(u"name"), o.required<QString>(u"role"),
        o.required<qint64>(u"member_count"), o.required<QList<OrgMember>>(u"members"),
        o.required<QList<OrgInvite>>(u"invites")};
}

QJsonObject OrgDetail::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"name", name)
        .set(u"role", role)
        .set(u"member_count", memberCount)
        .set(u"members", members)
        .set(u"invites", invites)
        .take();
}

OrgMemberStats OrgMemberStats::fromJson(const json::Object &o)
{
    OrgMemberStats s;
    s.userId = o.required<QString>(u"user_id");
    s.email = o.required<QString>(u"email");
    s.name = o.optional<QString>(u"name");
    s.role = o.required<QString>(u"role");
    s.recordingsTotal = o.required<qint64>(u"recordings_total");
    s.recordingsMonth = o.required<qint64>(u"recordings_month");
    // Minutes are a double while the counts are whole numbers, so part minutes are kept.
    s.minutesMonth = o.required<double>(u"minutes_month");
    s.sharedCount = o.required<qint64>(u"shared_count");
    // A missing or null date leaves this unset, for a member with no recorded activity. A value
    // that is present but is not a readable date still fails the decode.
    s.lastActive = records::optionalDate(o, u"last_active");
    return s;
}

QJsonObject OrgMemberStats::toJson() const
{
    return json::Writer()
        .set(u"user_id", userId)
        .set(u"email", email)
        .set(u"name", name)
        .set(u"role", role)
        .set(u"recordings_total", recordingsTotal)
        .set(u"recordings_month", recordingsMonth)
        .set(u"minutes_month", minutesMonth)
        .set(u"shared_count", sharedCount)
        .set(u"last_active", lastActive)
        .take();
}

OrgAnalyticsTotals OrgAnalyticsTotals::fromJson(const json::Object &o)
{
    // These figures come from the service and are not summed from the per-member records, so
    // filtering that list does not change them.
    return OrgAnalyticsTotals {o.required<qint64>(u"members"), o.required<qint64>(u"recordings_month"),
        o.required<double>(u"minutes_month"), o.required<qint64>(u"shared_total")};
}

QJsonObject OrgAnalyticsTotals::toJson() const
{
    return json::Writer()
        .set(u"members", members)
        .set(u"recordings_month", recordingsMonth)
        .set(u"minutes_month", minutesMonth)
        .set(u"shared_total", sharedTotal)
        .take();
}

OrgAnalytics OrgAnalytics::fromJson(const json::Object &o)
{
    // The key "members" has two meanings: at this level it is the list of per-member figures,
    // while inside the totals it is a number.
    return OrgAnalytics {o.required<QList<OrgMemberStats>>(u"members"), o.required<OrgAnalyticsTotals>(u"totals")};
}

QJsonObject OrgAnalytics::toJson() const
{
    return json::Writer().set(u"members", members).set(u"totals", totals).take();
}

} // namespace quilletkit
