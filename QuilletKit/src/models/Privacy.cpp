/*
 * Maps retention policies to their wire and display texts, and converts privacy, highlight,
 * vocabulary, integration, calendar and sharing records to and from JSON. The policy functions
 * stand apart from the records: PrivacySettings and PrivacyUpdate keep the policy as the raw
 * string the service uses, and retentionPolicyFromRaw turns such a string into the enum when a
 * caller needs it. That lookup is built on rawValue, so the wire spellings live in one place.
 */
#include "quilletkit/models/Privacy.h"

#include "models/RecordSupport.h"

namespace quilletkit {

// These strings are the wire form and must match the service exactly; wording meant for people
// belongs in label. The trailing underscore of forever_ is not part of the wire text.
QString rawValue(RetentionPolicy policy)
{
    switch (policy) {
    case RetentionPolicy::forever_:
        return QStringLiteral("forever");
    case RetentionPolicy::d365:
        return QStringLiteral("d365");
    case RetentionPolicy::d90:
        return QStringLiteral("d90");
    case RetentionPolicy::d30:
        return QStringLiteral("d30");
    }
    // Reached just for a value outside the cases above. A new policy needs its own case, because
    // the empty string returned here would make retentionPolicyFromRaw match it against empty
    // input.
    return {};
}

QString label(RetentionPolicy policy)
{
    switch (policy) {
    case RetentionPolicy::forever_:
        return QStringLiteral("Keep forever");
    case RetentionPolicy::d365:
        return QStringLiteral("Auto-delete after 1 year");
    case RetentionPolicy::d90:
        return QStringLiteral("Auto-delete after 90 days");
    case RetentionPolicy::d30:
        return QStringLiteral("Auto-delete after 30 days");
    }
    return {};
}

// Inverts rawValue by trying the listed policies in turn, so a policy missing from
// allRetentionPolicies is never found. The comparison is exact and case-sensitive: "d30" gives
// d30, while "D30" or "30" gives nullopt, and the caller picks the fallback.
std::optional<RetentionPolicy> retentionPolicyFromRaw(QStringView raw)
{
    for (RetentionPolicy policy : allRetentionPolicies()) {
        if (rawValue(policy) == raw)
            return policy;
    }
    return std::nullopt;
}

PrivacySettings PrivacySettings::fromJson(const json::Object &o)
{
    // The policy is stored without being checked against the enum, so a policy this code does not
    // know still decodes and is written back unchanged.
    return PrivacySettings {o.required<QString>(u"retention_policy"), o.required<bool>(u"memory_indexing_enabled"),
        o.required<bool>(u"sharing_enabled")};
}

QJsonObject PrivacySettings::toJson() const
{
    return json::Writer()
        .set(u"retention_policy", retentionPolicy)
        .set(u"memory_indexing_enabled", memoryIndexingEnabled)
        .set(u"sharing_enabled", sharingEnabled)
        .take();
}

// Same keys as PrivacySettings, but with optional members, so a change can name just the settings
// it touches. For the two flags, unset and false are different states and must not be merged.
PrivacyUpdate PrivacyUpdate::fromJson(const json::Object &o)
{
    return PrivacyUpdate {o.optional<QString>(u"retention_policy"), o.optional<bool>(u"memory_indexing_enabled"),
        o.optional<bool>(u"sharing_enabled")};
}

QJsonObject PrivacyUpdate::toJson() const
{
    return json::Writer()
        .set(u"retention_policy", retentionPolicy)
        .set(u"memory_indexing_enabled", memoryIndexingEnabled)
        .set(u"sharing_enabled", sharingEnabled)
        .take();
}

EmailSummaryResponse EmailSummaryResponse::fromJson(const json::Object &o)
{
    return EmailSummaryResponse {o.required<bool>(u"delivered"), o.required<QString>(u"to")};
}

QJsonObject EmailSummaryResponse::toJson() const
{
    return json::Writer().set(u"delivered", delivered).set(u"to", to).take();
}

TranscriptHighlight TranscriptHighlight::fromJson(const json::Object &o)
{
    TranscriptHighlight h;
    h.id = o.required<QString>(u"id");
    h.recordingId = o.required<QString>(u"recording_id");
    h.userId = o.required<QString>(u"user_id");
    // Both times are taken as sent; nothing here orders them or compares one with the other.
    h.startTime = o.required<double>(u"start_time");
    h.endTime = o.required<double>(u"end_time");
    h.text = o.required<QString>(u"text");
    h.note = o.optional<QString>(u"note");
    h.color = o.optional<QString>(u"color");
    h.createdAt = records::requiredDate(o, u"created_at");
    return h;
}

QJsonObject TranscriptHighlight::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"recording_id", recordingId)
        .set(u"user_id", userId)
        .set(u"start_time", startTime)
        .set(u"end_time", endTime)
        .set(u"text", text)
        .set(u"note", note)
        .set(u"color", color)
        .set(u"created_at", createdAt)
        .take();
}

VocabularyWord VocabularyWord::fromJson(const json::Object &o)
{
    // Braced initialisers are evaluated left to right, so the id and the word are read before the
    // date. When several members are bad, the first one in this order is the one that gets
    // reported.
    return VocabularyWord {
        o.required<QString>(u"id"), o.required<QString>(u"word"), records::requiredDate(o, u"created_at")};
}

QJsonObject VocabularyWord::toJson() const
{
    return json::Writer().set(u"id", id).set(u"word", word).set(u"created_at", createdAt).take();
}

UserIntegration UserIntegration::fromJson(const json::Object &o)
{
    // Config is a flat map from string to string, so a setting of another type has to be carried
    // as text.
    return UserIntegration {
        o.required<QString>(u"kind"), o.required<bool>(u"enabled"), o.required<QMap<QString, QString>>(u"config")};
}

QJsonObject UserIntegration::toJson() const
{
    return json::Writer().set(u"kind", kind).set(u"enabled", enabled).set(u"config", config).take();
}

CalendarStatus CalendarStatus::fromJson(const json::Object &o)
{
    return CalendarStatus {o.required<bool>(u"configured"), o.required<bool>(u"connected")};
}

QJsonObject CalendarStatus::toJson() const
{
    return json::Writer().set(u"configured", configured).set(u"connected", connected).take();
}

CalendarConnectUrl CalendarConnectUrl::fromJson(const json::Object &o)
{
    return CalendarConnectUrl {o.required<QString>(u"url")};
}

QJsonObject CalendarConnectUrl::toJson() const
{
    return json::Writer().set(u"url", url).take();
}

UpcomingMeeting UpcomingMeeting::fromJson(const json::Object &o)
{
    // The start stays the text the service sent instead of passing through records::requiredDate.
    // An odd date form therefore does not fail the decode, and code that needs a point in time has
    // to parse it.
    return UpcomingMeeting {o.required<QString>(u"id"), o.required<QString>(u"title"), o.required<QString>(u"start"),
        o.optional<QString>(u"meeting_link")};
}

QJsonObject UpcomingMeeting::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"title", title)
        .set(u"start", start)
        .set(u"meeting_link", meetingLink)
        .take();
}

ShareLinkResponse ShareLinkResponse::fromJson(const json::Object &o)
{
    return ShareLinkResponse {o.required<QString>(u"id"), o.required<QString>(u"share_token")};
}

QJsonObject ShareLinkResponse::toJson() const
{
    return json::Writer().set(u"id", id).set(u"share_token", shareToken).take();
}

} // namespace quilletkit
