/*
 * Builds the JSON bodies that the team tests let the fake service answer with, one inline function
 * for each kind of object. Larger bodies take arrays of the smaller ones, and orgDetailJson()
 * extends what orgJson() returns, so a list entry and its detail share the same base keys.
 */
#pragma once

// The JSON of workspaces, templates and calendar meetings as the service
// sends it.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace quillet::test {

inline QJsonObject orgJson(const QString &id, const QString &name, const QString &role, int memberCount = 3)
{
    return {{"id", id}, {"name", name}, {"role", role}, {"member_count", memberCount}};
}

inline QJsonObject memberJson(
    const QString &userId, const QString &email, const QString &role, const QJsonValue &name = QJsonValue::Undefined)
{
    QJsonObject o {{"user_id", userId}, {"email", email}, {"role", role}};
    // An undefined name leaves the key out altogether, while an empty string is sent as an empty
    // name.
    if (!name.isUndefined())
        o.insert(QStringLiteral("name"), name);
    return o;
}

inline QJsonObject inviteJson(const QString &id, const QString &email, const QString &role = QStringLiteral("member"))
{
    return {{"id", id}, {"email", email}, {"role", role}, {"status", "pending"}};
}

inline QJsonObject orgDetailJson(const QString &id, const QString &role, const QJsonArray &members,
    const QJsonArray &invites = {}, std::optional<int> memberCount = std::nullopt)
{
    // Without a given count the size of the array is used, so three members give a member_count of
    // 3. Passing a count lets the two differ.
    QJsonObject o = orgJson(id, QStringLiteral("Northwind"), role, memberCount.value_or(int(members.size())));
    o.insert(QStringLiteral("members"), members);
    o.insert(QStringLiteral("invites"), invites);
    return o;
}

inline QJsonObject statsJson(
    const QString &userId, const QString &email, double minutes, const QJsonValue &name = QJsonValue::Undefined)
{
    QJsonObject o {{"user_id", userId}, {"email", email}, {"role", "member"}, {"recordings_total", 9},
        {"recordings_month", 4}, {"minutes_month", minutes}, {"shared_count", 2}};
    if (!name.isUndefined())
        o.insert(QStringLiteral("name"), name);
    return o;
}

inline QJsonObject analyticsJson(const QJsonArray &members, double totalMinutes = 12.5)
{
    // In the totals, the member count follows the array and the minutes come from the caller. The
    // other figures are fixed and need not add up to the members' rows.
    return {{"members", members},
        {"totals",
            QJsonObject {{"members", members.size()}, {"recordings_month", 7}, {"minutes_month", totalMinutes},
                {"shared_total", 3}}}};
}

inline QJsonObject templateJson(const QString &id, const QString &label, const QJsonArray &sections)
{
    return {{"id", id}, {"use_case", "meeting"}, {"label", label}, {"sections", sections}};
}

inline QJsonObject recordingJson(const QString &id, const QString &title, const QString &status)
{
    return {{"id", id}, {"title", title}, {"use_case_type", "meeting"}, {"source_type", "upload"},
        {"duration_seconds", 60.0}, {"status", status}, {"transcript_status", "none"}, {"summary_status", "none"},
        {"created_at", "2026-01-01T10:00:00Z"}, {"updated_at", "2026-01-01T10:00:00Z"}};
}

inline QJsonObject recordingPageJson(const QJsonArray &items)
{
    // The total is the size of this page, so the answer describes a list with nothing beyond it.
    return {{"items", items}, {"total", items.size()}};
}

inline QJsonObject meetingJson(const QString &id, const QString &title, const QString &start)
{
    return {{"id", id}, {"title", title}, {"start", start}};
}

} // namespace quillet::test
