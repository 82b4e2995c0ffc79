#pragma once

// The workspace records of the service client: workspaces, their members and
// invitations, and their activity statistics. Roles and states are raw text.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "quilletkit/Json.h"

namespace quilletkit {

/// A workspace as listed for the signed-in user.
struct OrgSummary
{
    QString id;
    QString name;
    QString role;
    qint64 memberCount = 0;

    static OrgSummary fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One member of a workspace. Identity: `userId`.
struct OrgMember
{
    QString userId;
    QString email;
    std::optional<QString> name;
    QString role;

    [[nodiscard]] const QString &id() const { return userId; }
    static OrgMember fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A pending invitation to a workspace.
struct OrgInvite
{
    QString id;
    QString email;
    QString role;
    QString status;

    static OrgInvite fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One workspace with its members and invitations.
struct OrgDetail
{
    QString id;
    QString name;
    QString role;
    qint64 memberCount = 0;
    QList<OrgMember> members;
    QList<OrgInvite> invites;

    static OrgDetail fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One member's activity in the workspace statistics. Identity: `userId`.
struct OrgMemberStats
{
    QString userId;
    QString email;
    std::optional<QString> name;
    QString role;
    qint64 recordingsTotal = 0;
    qint64 recordingsMonth = 0;
    double minutesMonth = 0;
    qint64 sharedCount = 0;
    std::optional<QDateTime> lastActive;

    [[nodiscard]] const QString &id() const { return userId; }
    static OrgMemberStats fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The workspace's totals.
struct OrgAnalyticsTotals
{
    qint64 members = 0;
    qint64 recordingsMonth = 0;
    double minutesMonth = 0;
    qint64 sharedTotal = 0;

    static OrgAnalyticsTotals fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer of the workspace statistics.
struct OrgAnalytics
{
    QList<OrgMemberStats> members;
    OrgAnalyticsTotals totals;

    static OrgAnalytics fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quilletkit
