#pragma once

// Account settings kept by the service (privacy, retention, custom
// vocabulary, integrations) and the calendar connection.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"

namespace quillet {

/// The user's privacy settings.
struct PrivacySettings
{
    Q_GADGET
    Q_PROPERTY(QString retentionPolicy MEMBER retentionPolicy)
    Q_PROPERTY(bool memoryIndexingEnabled MEMBER memoryIndexingEnabled)
    Q_PROPERTY(bool sharingEnabled MEMBER sharingEnabled)
public:
    /// A `RetentionPolicy` id; any text is accepted.
    QString retentionPolicy;
    /// Whether recordings are indexed so Ask can search across them.
    bool memoryIndexingEnabled = false;
    bool sharingEnabled = false;

    static PrivacySettings fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A partial change of the privacy settings: only members that are set are sent.
struct PrivacyUpdate
{
    std::optional<QString> retentionPolicy;
    std::optional<bool> memoryIndexingEnabled;
    std::optional<bool> sharingEnabled;

    static PrivacyUpdate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One retention choice of the settings screen (held by the app, never sent
/// whole: its `id` is).
struct RetentionPolicy
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QVariant days READ qmlDays)
public:
    QString id;
    QString label;
    /// Days recordings are kept; none for ever.
    std::optional<qint64> days;

    /// The four choices, in the order the settings screen lists them.
    [[nodiscard]] static const QList<RetentionPolicy> &all();

    friend bool operator==(const RetentionPolicy &, const RetentionPolicy &) = default;
    [[nodiscard]] QVariant qmlDays() const { return qmlOptional(days); }
};
[[nodiscard]] size_t qHash(const RetentionPolicy &policy, size_t seed = 0) noexcept;

/// One entry of the user's custom vocabulary.
struct VocabularyWord
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString word MEMBER word)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
public:
    QString id;
    QString word;
    QDateTime createdAt;

    friend bool operator==(const VocabularyWord &, const VocabularyWord &) = default;
    static VocabularyWord fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One outgoing integration; its identity is `kind`.
struct UserIntegration
{
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(QVariantMap config READ qmlConfig)
public:
    /// "slack", "notion", "webhook" or "hubspot".
    QString kind;
    bool enabled = false;
    /// Settings as text, keyed by the member names of the kind's save body.
    QMap<QString, QString> config;

    [[nodiscard]] QString id() const { return kind; }
    static UserIntegration fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariantMap qmlConfig() const;
};

/// The state of the calendar connection.
struct CalendarStatus
{
    Q_GADGET
    Q_PROPERTY(bool configured MEMBER configured)
    Q_PROPERTY(bool connected MEMBER connected)
public:
    bool configured = false;
    bool connected = false;

    static CalendarStatus fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// Where the user grants calendar access (text; made a URL where opened).
struct CalendarConnectUrl
{
    QString url;

    static CalendarConnectUrl fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One coming meeting of the connected calendar.
struct UpcomingMeeting
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString start MEMBER start)
    Q_PROPERTY(QVariant meetingLink READ qmlMeetingLink)
public:
    QString id;
    QString title;
    /// ISO 8601 text as received; parse it where the time is needed.
    QString start;
    /// The address to join the meeting.
    std::optional<QString> meetingLink;

    static UpcomingMeeting fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariant qmlMeetingLink() const { return qmlOptional(meetingLink); }
};

} // namespace quillet
