#include "WorkspaceRecords.h"

namespace quillet {

OrgSummary OrgSummary::fromJson(const json::Object &o)
{
    OrgSummary s;
    s.id = o.required<QString>(u"id");
    s.name = o.required<QString>(u"name");
    s.role = o.required<QString>(u"role");
    s.memberCount = o.required<qint64>(u"member_count");
    return s;
}

QJsonObject OrgSummary::toJson() const
{
    return json::Writer().set(u"id", id).set(u"name", name).set(u"role", role).set(u"member_count", memberCount).take();
}

OrgMember OrgMember::fromJson(const json::Object &o)
{
    OrgMember m;
    m.userId = o.required<QString>(u"user_id");
    m.email = o.required<QString>(u"email");
    m.name = o.optional<QString>(u"name");
    m.role = o.required<QString>(u"role");
    return m;
}

QJsonObject OrgMember::toJson() const
{
    return json::Writer().set(u"user_id", userId).set(u"email", email).set(u"name", name).set(u"role", role).take();
}

OrgInvite OrgInvite::fromJson(const json::Object &o)
{
    OrgInvite i;
    i.id = o.required<QString>(u"id");
    i.email = o.required<QString>(u"email");
    i.role = o.required<QString>(u"role");
    i.status = o.required<QString>(u"status");
    return i;
}

QJsonObject OrgInvite::toJson() const
{
    return json::Writer().set(u"id", id).set(u"email", email).set(u"role", role).set(u"status", status).take();
}

OrgDetail OrgDetail::fromJson(const json::Object &o)
{
    OrgDetail d;
    d.id = o.required<QString>(u"id");
    d.name = o.required<QString>(u"name");
    d.role = o.required<QString>(u"role");
    d.memberCount = o.required<qint64>(u"member_count");
    d.members = o.required<QList<OrgMember>>(u"members");
    d.invites = o.required<QList<OrgInvite>>(u"invites");
    return d;
}

QJsonObject OrgDetail::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"name", name)
        .set(u"role", role)
        .set(u"members", members)
        .set(u"invites", invites)
        .set(u"member_count", memberCount)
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
    s.minutesMonth = o.required<double>(u"minutes_month");
    s.sharedCount = o.required<qint64>(u"shared_count");
    s.lastActive = o.optional<QDateTime>(u"last_active");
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
    OrgAnalyticsTotals t;
    t.members = o.required<qint64>(u"members");
    t.recordingsMonth = o.required<qint64>(u"recordings_month");
    t.minutesMonth = o.required<double>(u"minutes_month");
    t.sharedTotal = o.required<qint64>(u"shared_total");
    return t;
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
    return {o.required<QList<OrgMemberStats>>(u"members"), o.required<OrgAnalyticsTotals>(u"totals")};
}

QJsonObject OrgAnalytics::toJson() const
{
    return json::Writer().set(u"members", members).set(u"totals", totals).take();
}

} // namespace quillet
