#pragma once

// The settings and sharing records of the service client: privacy settings and
// their changes, retention choices, highlights, vocabulary, integrations, the
// calendar, share links and e-mailed summaries.

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <array>
#include <optional>

#include "quilletkit/Json.h"

namespace quilletkit {

/// How long the service keeps recordings. Carried on the wire as its raw text.
/// (`forever_` keeps the raw value "forever"; the bare word is a Qt macro.)
enum class RetentionPolicy { forever_, d365, d90, d30 };

/// "forever", "d365", "d90", "d30".
[[nodiscard]] QString rawValue(RetentionPolicy policy);
/// The display text ("Keep forever", "Auto-delete after 1 year", …).
[[nodiscard]] QString label(RetentionPolicy policy);
/// The case whose raw value is exactly `raw` (case-sensitive), or none.
[[nodiscard]] std::optional<RetentionPolicy> retentionPolicyFromRaw(QStringView raw);
/// The four choices, longest first.
[[nodiscard]] constexpr std::array<RetentionPolicy, 4> allRetentionPolicies()
{
    return {RetentionPolicy::forever_, RetentionPolicy::d365, RetentionPolicy::d90, RetentionPolicy::d30};
}

/// The account's privacy settings.
struct PrivacySettings
{
    /// A RetentionPolicy raw value, or any other text the service sent.
    QString retentionPolicy;
    bool memoryIndexingEnabled = false;
    bool sharingEnabled = false;

    static PrivacySettings fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A change to the privacy settings; only the members set are sent.
struct PrivacyUpdate
{
    std::optional<QString> retentionPolicy;
    std::optional<bool> memoryIndexingEnabled;
    std::optional<bool> sharingEnabled;

    static PrivacyUpdate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer to e-mailing a recording's summary.
struct EmailSummaryResponse
{
    bool delivered = false;
    QString to;

    static EmailSummaryResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A highlighted span of a transcript; times in seconds. Identity: `id`.
struct TranscriptHighlight
{
    QString id;
    QString recordingId;
    QString userId;
    double startTime = 0;
    double endTime = 0;
    QString text;
    std::optional<QString> note;
    std::optional<QString> color;
    QDateTime createdAt;

    static TranscriptHighlight fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One entry of the custom vocabulary. Identity: `id`.
struct VocabularyWord
{
    QString id;
    QString word;
    QDateTime createdAt;

    static VocabularyWord fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One configured integration. Identity: `kind`.
struct UserIntegration
{
    QString kind;
    bool enabled = false;
    /// The integration's settings, passed through unread (may hold secrets).
    QMap<QString, QString> config;

    [[nodiscard]] const QString &id() const { return kind; }
    static UserIntegration fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The state of the calendar connection.
struct CalendarStatus
{
    bool configured = false;
    bool connected = false;

    static CalendarStatus fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The address at which the user connects a calendar, as unchecked text.
struct CalendarConnectUrl
{
    QString url;

    static CalendarConnectUrl fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A meeting from the connected calendar. Identity: `id`.
struct UpcomingMeeting
{
    QString id;
    QString title;
    /// The start as the service wrote it; not parsed.
    QString start;
    std::optional<QString> meetingLink;

    static UpcomingMeeting fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer to creating a public share link.
struct ShareLinkResponse
{
    QString id;
    QString shareToken;

    static ShareLinkResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quilletkit
