/*
 * Moves account settings, vocabulary, integrations and calendar records between the service's JSON
 * and plain structs, and supplies the app's own list of retention choices. The service's setting
 * and the app's list meet only through the retention id: `PrivacySettings` stores it as text, and
 * a screen has to look it up in RetentionPolicy::all(). Apart from that constant list, the records
 * share no state.
 */
#include "service/SettingsRecords.h"

namespace quillet {

PrivacySettings PrivacySettings::fromJson(const json::Object &o)
{
    PrivacySettings p;
    p.retentionPolicy = o.required<QString>(u"retention_policy");
    p.memoryIndexingEnabled = o.required<bool>(u"memory_indexing_enabled");
    p.sharingEnabled = o.required<bool>(u"sharing_enabled");
    return p;
}

QJsonObject PrivacySettings::toJson() const
{
    return json::Writer()
        .set(u"retention_policy", retentionPolicy)
        .set(u"memory_indexing_enabled", memoryIndexingEnabled)
        .set(u"sharing_enabled", sharingEnabled)
        .take();
}

// Unset and false differ here. To switch sharing off alone, set `sharingEnabled` to false and
// leave the other two unset; the two flags are filled by position, so swapping them would compile
// unnoticed.
PrivacyUpdate PrivacyUpdate::fromJson(const json::Object &o)
{
    return {o.optional<QString>(u"retention_policy"), o.optional<bool>(u"memory_indexing_enabled"),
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

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// An id from the service need not appear here: "d180" would be stored in `PrivacySettings` yet
// match no entry, so lookups must handle finding nothing.
const QList<RetentionPolicy> &RetentionPolicy::all()
{
    static const QList<RetentionPolicy> policies {
        {QStringLiteral("forever"), QStringLiteral("Keep forever"), std::nullopt},
        {QStringLiteral("d365"), QStringLiteral("Auto-delete after 1 year"), 365},
        {QStringLiteral("d90"), QStringLiteral("Auto-delete after 90 days"), 90},
        {QStringLiteral("d30"), QStringLiteral("Auto-delete after 30 days"), 30},
    };
    return policies;
}

// Covers the same three members as the defaulted equality. An unset `days` adds 0, a set one a
// combined value.
size_t qHash(const RetentionPolicy &p, size_t seed) noexcept
{
    return hashMembers(seed, p.id, p.label, p.days);
}

VocabularyWord VocabularyWord::fromJson(const json::Object &o)
{
    VocabularyWord w;
    w.id = o.required<QString>(u"id");
    w.word = o.required<QString>(u"word");
    w.createdAt = o.required<QDateTime>(u"created_at");
    return w;
}

QJsonObject VocabularyWord::toJson() const
{
    return json::Writer().set(u"id", id).set(u"word", word).set(u"created_at", createdAt).take();
}

UserIntegration UserIntegration::fromJson(const json::Object &o)
{
    UserIntegration i;
    i.kind = o.required<QString>(u"kind");
    i.enabled = o.required<bool>(u"enabled");
    i.config = o.required<QMap<QString, QString>>(u"config");
    return i;
}

QJsonObject UserIntegration::toJson() const
{
    return json::Writer().set(u"kind", kind).set(u"enabled", enabled).set(u"config", config).take();
}

// Wraps each text in a QVariant, because QML reads a QVariantMap as an object. The result is a
// fresh copy, so changes made to it do not reach `config`.
QVariantMap UserIntegration::qmlConfig() const
{
    QVariantMap out;
    for (auto it = config.cbegin(); it != config.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Two flags filled by position, `configured` first; the declaration order in the struct must stay
// in step.
CalendarStatus CalendarStatus::fromJson(const json::Object &o)
{
    return {o.required<bool>(u"configured"), o.required<bool>(u"connected")};
}

QJsonObject CalendarStatus::toJson() const
{
    return json::Writer().set(u"configured", configured).set(u"connected", connected).take();
}

CalendarConnectUrl CalendarConnectUrl::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"url")};
}

QJsonObject CalendarConnectUrl::toJson() const
{
    return json::Writer().set(u"url", url).take();
}

UpcomingMeeting UpcomingMeeting::fromJson(const json::Object &o)
{
    UpcomingMeeting m;
    m.id = o.required<QString>(u"id");
    m.title = o.required<QString>(u"title");
    // Stays text, so a malformed time is not noticed here but where the text is parsed.
    m.start = o.required<QString>(u"start");
    m.meetingLink = o.optional<QString>(u"meeting_link");
    return m;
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

} // namespace quillet
