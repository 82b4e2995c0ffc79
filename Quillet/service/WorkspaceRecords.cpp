/*
 * Converts the workspace records between JSON objects and typed structs, with one fromJson and
 * toJson pair per record. Members that two records share go through the template helpers, and each
 * record then adds its own keys. The keys are spelled out separately for reading and writing, so a
 * renamed key has to change on both sides to survive a round trip.
 */
#include "service/WorkspaceRecords.h"

namespace quillet {

namespace {
// A workspace as listed and as fetched share these members.
template <typename Org> void readOrg(const json::Object &o, Org &org)
{
    org.id = o.required<QString>(u"id");
    org.name = o.required<QString>(u"name");
    org.role = o.required<QString>(u"role");
    org.memberCount = o.required<qint64>(u"member_count");
}

// Returns the writer unfinished, so that OrgDetail can append its lists before take() yields the
// object; OrgSummary takes it as it is.
template <typename Org> json::Writer writeOrg(const Org &org)
{
    json::Writer w;
    w.set(u"id", org.id).set(u"name", org.name).set(u"role", org.role).set(u"member_count", org.memberCount);
    return w;
}

// A member and a member's activity row share these members.
template <typename Member> void readMember(const json::Object &o, Member &m)
{
    m.userId = o.required<QString>(u"user_id");
    m.email = o.required<QString>(u"email");
    // The one shared member read as optional: it lands in a std::optional, so a member without a
    // name stays distinct from one whose name is empty.
    m.name = o.optional<QString>(u"name");
    m.role = o.required<QString>(u"role");
}

template <typename Member> json::Writer writeMember(const Member &m)
{
    json::Writer w;
    w.set(u"user_id", m.userId).set(u"email", m.email).set(u"name", m.name).set(u"role", m.role);
    return w;
}
} // namespace

OrgSummary OrgSummary::fromJson(const json::Object &o)
{
    OrgSummary s;
    // The template matches on member names alone, so OrgSummary and OrgDetail need no common base,
    // but both must keep id, name, role and memberCount.
    readOrg(o, s);
    return s;
}

QJsonObject OrgSummary::toJson() const
{
    return writeOrg(*this).take();
}

OrgMember OrgMember::fromJson(const json::Object &o)
{
    OrgMember m;
    readMember(o, m);
    return m;
}

QJsonObject OrgMember::toJson() const
{
    return writeMember(*this).take();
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
    readOrg(o, d);
    // The list does not set memberCount, which readOrg took from "member_count"; nothing here
    // checks that the two agree.
    d.members = o.required<QList<OrgMember>>(u"members");
    d.invites = o.required<QList<OrgInvite>>(u"invites");
    return d;
}

QJsonObject OrgDetail::toJson() const
{
    return writeOrg(*this).set(u"members", members).set(u"invites", invites).take();
}

OrgMemberStats OrgMemberStats::fromJson(const json::Object &o)
{
    OrgMemberStats s;
    readMember(o, s);
    s.recordingsTotal = o.required<qint64>(u"recordings_total");
    s.recordingsMonth = o.required<qint64>(u"recordings_month");
    s.minutesMonth = o.required<double>(u"minutes_month");
    s.sharedCount = o.required<qint64>(u"shared_count");
    // Stays an empty optional when there is no activity time, which keeps that case apart from a
    // real date.
    s.lastActive = o.optional<QDateTime>(u"last_active");
    return s;
}

QJsonObject OrgMemberStats::toJson() const
{
    return writeMember(*this)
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
    // A head count here, whereas "members" in OrgAnalytics is the list of rows.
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
    // Filled by position, so the values must follow the order in which the struct declares members
    // and totals. The totals are read as sent, not summed from the rows.
    return {o.required<QList<OrgMemberStats>>(u"members"), o.required<OrgAnalyticsTotals>(u"totals")};
}

QJsonObject OrgAnalytics::toJson() const
{
    return json::Writer().set(u"members", members).set(u"totals", totals).take();
}

} // namespace quillet
