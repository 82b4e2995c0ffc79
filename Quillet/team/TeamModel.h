#pragma once

#include "design/RecordListModel.h"
#include "service/WorkspaceRecords.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class APIClient;
class AppState;

/// State of the team screen: the user's workspaces, the one shown (always the
/// first the service lists) with its members and invitations, its activity
/// for owners and administrators, the two text inputs, a busy flag, an inline
/// error and a short-lived notice. No operation throws; failures end in `error`.
class TeamModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// Where start() takes the service address, the stored token and the
    /// workspace list to refresh after a membership change.
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// False until the first load has ended (successfully or not).
    Q_PROPERTY(bool orgsLoaded READ orgsLoaded NOTIFY orgsChanged)
    /// The OrgDetail shown; null for none.
    Q_PROPERTY(QVariant detail READ qmlDetail NOTIFY detailChanged)
    /// The OrgAnalytics of the shown workspace; null for none.
    Q_PROPERTY(QVariant analytics READ qmlAnalytics NOTIFY analyticsChanged)
    /// The shown workspace's members (OrgMember), invitations (OrgInvite)
    /// and activity rows (OrgMemberStats), each changed row by row.
    Q_PROPERTY(quillet::RecordListModel *members READ members CONSTANT)
    Q_PROPERTY(quillet::RecordListModel *invites READ invites CONSTANT)
    Q_PROPERTY(quillet::RecordListModel *activity READ activity CONSTANT)
    Q_PROPERTY(QString newWorkspaceName READ newWorkspaceName WRITE setNewWorkspaceName NOTIFY newWorkspaceNameChanged)
    Q_PROPERTY(QString inviteEmail READ inviteEmail WRITE setInviteEmail NOTIFY inviteEmailChanged)
    /// A workspace is being created or an invitation sent.
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    /// The user owns or administers the shown workspace.
    Q_PROPERTY(bool canManage READ canManage NOTIFY detailChanged)
    /// The create button's rule: not busy and a name beyond spaces and tabs.
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY inputsChanged)
    /// The send button's rule: not busy and an address beyond spaces and tabs.
    Q_PROPERTY(bool canInvite READ canInvite NOTIFY inputsChanged)
public:
    using MembershipAction = std::function<QCoro::Task<void>()>;

    explicit TeamModel(QObject *parent = nullptr);
    ~TeamModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    /// The client the operations use; start() builds one of the model's own when none is set.
    [[nodiscard]] APIClient *api() const { return m_api; }
    void setApi(APIClient *api) { m_api = api; }
    /// Awaited after a workspace was created and after a member was removed.
    void setMembershipAction(MembershipAction action) { m_onMembershipChanged = std::move(action); }
    /// How long the confirmation of a sent invitation stays (4 s).
    void setNoticeDuration(std::chrono::milliseconds duration) { m_noticeDuration = duration; }

    [[nodiscard]] bool orgsLoaded() const { return m_orgs.has_value(); }
    [[nodiscard]] const std::optional<QList<OrgSummary>> &orgs() const { return m_orgs; }
    [[nodiscard]] const std::optional<OrgDetail> &detail() const { return m_detail; }
    [[nodiscard]] QVariant qmlDetail() const;
    [[nodiscard]] const std::optional<OrgAnalytics> &analytics() const { return m_analytics; }
    [[nodiscard]] QVariant qmlAnalytics() const;
    [[nodiscard]] RecordListModel *members() { return &m_members; }
    [[nodiscard]] RecordListModel *invites() { return &m_invites; }
    [[nodiscard]] RecordListModel *activity() { return &m_activity; }
    [[nodiscard]] QString newWorkspaceName() const { return m_newWorkspaceName; }
    void setNewWorkspaceName(const QString &name);
    [[nodiscard]] QString inviteEmail() const { return m_inviteEmail; }
    void setInviteEmail(const QString &email);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] bool hasError() const { return m_error.has_value(); }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] const std::optional<QString> &notice() const { return m_notice; }
    [[nodiscard]] bool hasNotice() const { return m_notice.has_value(); }
    [[nodiscard]] QString noticeText() const { return m_notice.value_or(QString()); }
    [[nodiscard]] bool canManage() const;
    [[nodiscard]] bool canCreate() const;
    [[nodiscard]] bool canInvite() const;

    /// Role text as shown: "owner" reads "Owner".
    Q_INVOKABLE static QString roleText(const QString &role);
    /// A member's or activity row's name, else its e-mail address.
    Q_INVOKABLE static QString displayName(const QVariant &person);
    /// Minutes as a whole count, halves away from zero.
    Q_INVOKABLE static QString minutesText(double minutes);
    /// Whether a member row offers "Remove".
    Q_INVOKABLE bool canRemove(const QVariant &member) const;

    /// Builds the model's own client when none is set, installs the workspace
    /// reload of the application state as the membership action, then loads.
    QCoro::Task<void> start();
    /// Loads the workspaces, the first one's detail and, for owners and
    /// administrators, its activity.
    QCoro::Task<void> load();
    /// Creates a workspace named by `newWorkspaceName`, then reloads.
    QCoro::Task<void> createWorkspace();
    /// Invites `inviteEmail` as a member of the shown workspace.
    QCoro::Task<void> sendInvite();
    QCoro::Task<void> revokeInvite(OrgInvite invite);
    QCoro::Task<void> removeMember(OrgMember member);

    Q_INVOKABLE void startLater();
    Q_INVOKABLE void createWorkspaceLater();
    Q_INVOKABLE void sendInviteLater();
    /// Takes an OrgInvite value from `detail.invites`; anything else is ignored.
    Q_INVOKABLE void revokeInviteLater(const QVariant &invite);
    /// Takes an OrgMember value from `detail.members`; anything else is ignored.
    Q_INVOKABLE void removeMemberLater(const QVariant &member);

Q_SIGNALS:
    void appStateChanged();
    void orgsChanged();
    void detailChanged();
    void analyticsChanged();
    void newWorkspaceNameChanged();
    void inviteEmailChanged();
    void isBusyChanged();
    void errorChanged();
    void noticeChanged();
    void inputsChanged();

private:
    using WorkspaceChange = std::function<QCoro::Task<void>(APIClient &, const QString &orgId)>;
    struct ChangeOutcome
    {
        std::exception_ptr failure;
        /// Whether the service took the change (the failure, if any, is the re-read's).
        bool changed = false;
    };
    /// Sends a change of the workspace, then reads it again into `detail`
    /// (unless `reread` is false); the failure, if any.
    QCoro::Task<ChangeOutcome> changeThenReread(QString orgId, WorkspaceChange change, bool reread = true);
    /// Whether `userId` is the signed-in user's.
    [[nodiscard]] bool isSignedInUser(const QString &userId) const;
    /// Applies a change the service took to `detail` as shown, when its re-read failed.
    void applyUnread(const QString &orgId, const std::function<void(OrgDetail &)> &apply);
    void setOrgs(std::optional<QList<OrgSummary>> orgs);
    void setDetail(std::optional<OrgDetail> detail);
    void setAnalytics(std::optional<OrgAnalytics> analytics);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setNotice(std::optional<QString> notice);

    QPointer<AppState> m_appState;
    QPointer<APIClient> m_api;
    std::unique_ptr<APIClient> m_ownApi;
    MembershipAction m_onMembershipChanged;
    std::chrono::milliseconds m_noticeDuration {std::chrono::seconds(4)};

    std::optional<QList<OrgSummary>> m_orgs;
    std::optional<OrgDetail> m_detail;
    std::optional<OrgAnalytics> m_analytics;
    RecordListModel m_members;
    RecordListModel m_invites;
    RecordListModel m_activity;
    QString m_newWorkspaceName;
    QString m_inviteEmail;
    bool m_busy = false;
    // The requests on their way, each sent once: a second press meanwhile
    // sends nothing.
    bool m_creating = false;
    bool m_inviting = false;
    QSet<QString> m_revoking;
    QSet<QString> m_removing;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
};

} // namespace quillet
