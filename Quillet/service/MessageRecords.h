#pragma once

// Direct messages between members of a workspace.

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"

namespace quillet {

/// One direct message.
struct DmMessage
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString threadId MEMBER threadId)
    Q_PROPERTY(QString senderId MEMBER senderId)
    Q_PROPERTY(QVariant senderName READ qmlSenderName)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(QVariant recordingRefId READ qmlRecordingRefId)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
public:
    QString id;
    QString threadId;
    /// The author's user id.
    QString senderId;
    std::optional<QString> senderName;
    QString body;
    /// A recording the message refers to.
    std::optional<QString> recordingRefId;
    QDateTime createdAt;

    static DmMessage fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const DmMessage &, const DmMessage &) = default;
    [[nodiscard]] QVariant qmlSenderName() const { return qmlOptional(senderName); }
    [[nodiscard]] QVariant qmlRecordingRefId() const { return qmlOptional(recordingRefId); }
};
[[nodiscard]] size_t qHash(const DmMessage &message, size_t seed = 0) noexcept;

/// A direct-message thread.
struct DmThread
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString orgId MEMBER orgId)
    Q_PROPERTY(QStringList participantIds MEMBER participantIds)
    Q_PROPERTY(QVariantMap participantNames READ qmlParticipantNames)
    Q_PROPERTY(QVariant lastMessage READ qmlLastMessage)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
public:
    QString id;
    /// The workspace the thread belongs to.
    QString orgId;
    /// The participants (the signed-in user may be among them), in order.
    QStringList participantIds;
    /// Name per participant id; an entry may hold no name, which differs
    /// from a missing entry.
    QMap<QString, std::optional<QString>> participantNames;
    std::optional<DmMessage> lastMessage;
    QDateTime createdAt;

    /// The title the signed-in user sees: the name of the first other
    /// participant, or "Team member" when there is none or it has no name.
    Q_INVOKABLE [[nodiscard]] QString displayName(const QString &currentUserId) const;

    static DmThread fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const DmThread &, const DmThread &) = default;
    [[nodiscard]] QVariantMap qmlParticipantNames() const;
    [[nodiscard]] QVariant qmlLastMessage() const { return qmlOptional(lastMessage); }
};
[[nodiscard]] size_t qHash(const DmThread &thread, size_t seed = 0) noexcept;

struct DmThreadBody
{
    QString org_id;
    QString participant_id;
    [[nodiscard]] QJsonObject toJson() const;
};

/// Without a recording only "body" is sent.
struct DmMessageBody
{
    QString body;
    std::optional<QString> recording_ref_id;
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quillet
