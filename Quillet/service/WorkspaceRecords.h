#pragma once

// Team workspaces: the user's workspaces, one workspace with its people, and
// its activity report. Roles are text; any value is accepted.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"

namespace quillet {

/// A workspace in the list of the user's workspaces.
struct OrgSummary
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(qint64 memberCount MEMBER memberCount)
public:
    QString id;
    QString name;
    /// The signed-in user's role in it.
    QString role;
    qint64 memberCount = 0;

    static OrgSummary fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One member of a workspace; its identity is `userId`.
struct OrgMember
{
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QVariant name READ qmlName)
    Q_PROPERTY(QString role MEMBER role)
public:
    QString userId;
    QString email;
    /// Display name; the e-mail address stands in when there is none.
    std::optional<QString> name;
    QString role;

    [[nodiscard]] QString id() const { return userId; }
    friend bool operator==(const OrgMember &, const OrgMember &) = default;
    static OrgMember fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariant qmlName() const { return qmlOptional(name); }
};

/// An invitation not yet accepted.
struct OrgInvite
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString status MEMBER status)
public:
    QString id;
    QString email;
    QString role;
    /// The invitation's state as the service words it.
    QString status;

    friend bool operator==(const OrgInvite &, const OrgInvite &) = default;
    static OrgInvite fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One workspace with its members and pending invitations.
struct OrgDetail
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(qint64 memberCount MEMBER memberCount)
    Q_PROPERTY(QVariantList members READ qmlMembers)
    Q_PROPERTY(QVariantList invites READ qmlInvites)
public:
    QString id;
    QString name;
    QString role;
    qint64 memberCount = 0;
    QList<OrgMember> members;
    QList<OrgInvite> invites;

    static OrgDetail fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariantList qmlMembers() const { return qmlList(members); }
    [[nodiscard]] QVariantList qmlInvites() const { return qmlList(invites); }
};

/// One member's row of the activity report; its identity is `userId`.
struct OrgMemberStats
{
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QVariant name READ qmlName)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(qint64 recordingsTotal MEMBER recordingsTotal)
    Q_PROPERTY(qint64 recordingsMonth MEMBER recordingsMonth)
    Q_PROPERTY(double minutesMonth MEMBER minutesMonth)
    Q_PROPERTY(qint64 sharedCount MEMBER sharedCount)
    Q_PROPERTY(QVariant lastActive READ qmlLastActive)
public:
    QString userId;
    QString email;
    std::optional<QString> name;
    QString role;
    qint64 recordingsTotal = 0;
    qint64 recordingsMonth = 0;
    double minutesMonth = 0;
    qint64 sharedCount = 0;
    std::optional<QDateTime> lastActive;

    [[nodiscard]] QString id() const { return userId; }
    friend bool operator==(const OrgMemberStats &, const OrgMemberStats &) = default;
    static OrgMemberStats fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariant qmlName() const { return qmlOptional(name); }
    [[nodiscard]] QVariant qmlLastActive() const { return qmlOptional(lastActive); }
};

/// The workspace-wide figures of the activity report.
struct OrgAnalyticsTotals
{
    Q_GADGET
    Q_PROPERTY(qint64 members MEMBER members)
    Q_PROPERTY(qint64 recordingsMonth MEMBER recordingsMonth)
    Q_PROPERTY(double minutesMonth MEMBER minutesMonth)
    Q_PROPERTY(qint64 sharedTotal MEMBER sharedTotal)
public:
    qint64 members = 0;
    qint64 recordingsMonth = 0;
    double minutesMonth = 0;
    qint64 sharedTotal = 0;

    static OrgAnalyticsTotals fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The activity report of one workspace.
struct OrgAnalytics
{
    Q_GADGET
    Q_PROPERTY(QVariantList members READ qmlMembers)
    Q_PROPERTY(quillet::OrgAnalyticsTotals totals READ qmlTotals)
public:
    QList<OrgMemberStats> members;
    OrgAnalyticsTotals totals;

    static OrgAnalytics fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariantList qmlMembers() const { return qmlList(members); }
    [[nodiscard]] OrgAnalyticsTotals qmlTotals() const { return totals; }
};

} // namespace quillet
