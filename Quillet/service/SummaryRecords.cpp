/*
 * Converts summaries, their parts and the action item request bodies between structs and JSON
 * objects. Each fromJson() reads its members by key from a json::Object, and the matching toJson()
 * writes the same keys through a json::Writer, so a renamed key has to change in both.
 * SummaryResponse is the outermost record and contains the lists of action items and key dates as
 * well as the blocks. The records that define operator== also get a qHash over the same members.
 */
#include "service/SummaryRecords.h"

namespace quillet {

SummaryOutlineSection SummaryOutlineSection::fromJson(const json::Object &o)
{
    // The braces fill the members by position, so the order here must follow the declaration in
    // the struct.
    return {o.required<QString>(u"heading"), o.required<QStringList>(u"bullets")};
}

QJsonObject SummaryOutlineSection::toJson() const
{
    return json::Writer().set(u"heading", heading).set(u"bullets", bullets).take();
}

// Hashes just what the defaulted operator== compares, so equal sections get equal hashes. A member
// may be hashed only if it is also compared.
size_t qHash(const SummaryOutlineSection &s, size_t seed) noexcept
{
    return hashMembers(seed, s.heading, s.bullets);
}

SummarySentiment SummarySentiment::fromJson(const json::Object &o)
{
    // Both members are strings, so swapping the two reads would still compile and silently
    // exchange them.
    return {o.required<QString>(u"overall"), o.required<QString>(u"notes")};
}

QJsonObject SummarySentiment::toJson() const
{
    return json::Writer().set(u"overall", overall).set(u"notes", notes).take();
}

size_t qHash(const SummarySentiment &s, size_t seed) noexcept
{
    return hashMembers(seed, s.overall, s.notes);
}

SummaryBlocks SummaryBlocks::fromJson(const json::Object &o)
{
    SummaryBlocks b;
    // The empty default keeps a missing outline from being an error, unlike the required reads in
    // the other records; keywords work the same way.
    b.outline = o.value<QList<SummaryOutlineSection>>(u"outline", {});
    b.keywords = o.value<QStringList>(u"keywords", {});
    // Stays a std::optional, so that no sentiment differs from one with empty texts.
    b.sentiment = o.optional<SummarySentiment>(u"sentiment");
    return b;
}

QJsonObject SummaryBlocks::toJson() const
{
    return json::Writer().set(u"outline", outline).set(u"keywords", keywords).set(u"sentiment", sentiment).take();
}

ActionItem ActionItem::fromJson(const json::Object &o)
{
    ActionItem a;
    a.id = o.required<QString>(u"id");
    a.text = o.required<QString>(u"text");
    a.owner = o.optional<QString>(u"owner");
    a.dueHint = o.optional<QString>(u"due_hint");
    a.done = o.required<bool>(u"done");
    return a;
}

QJsonObject ActionItem::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"text", text)
        .set(u"owner", owner)
        .set(u"done", done)
        .set(u"due_hint", dueHint)
        .take();
}

size_t qHash(const ActionItem &a, size_t seed) noexcept
{
    // The done flag is part of the hash, so an item used as a key in a hash must not be ticked off
    // in place: it would no longer be found under its new hash.
    return hashMembers(seed, a.id, a.text, a.owner, a.dueHint, a.done);
}

KeyDate KeyDate::fromJson(const json::Object &o)
{
    KeyDate d;
    d.id = o.required<QString>(u"id");
    d.label = o.required<QString>(u"label");
    d.dateText = o.required<QString>(u"date_text");
    d.isoDate = o.optional<QString>(u"iso_date");
    return d;
}

QJsonObject KeyDate::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"label", label)
        .set(u"date_text", dateText)
        .set(u"iso_date", isoDate)
        .take();
}

size_t qHash(const KeyDate &d, size_t seed) noexcept
{
    // The worded date and the ISO date both count, so two dates with the same wording but
    // different ISO texts are different keys.
    return hashMembers(seed, d.id, d.label, d.dateText, d.isoDate);
}

SummaryResponse SummaryResponse::fromJson(const json::Object &o)
{
    SummaryResponse s;
    s.recordingId = o.required<QString>(u"recording_id");
    s.status = o.required<QString>(u"status");
    s.shortSummary = o.required<QString>(u"short_summary");
    s.detailedSummary = o.required<QString>(u"detailed_summary");
    s.actionItems = o.required<QList<ActionItem>>(u"action_items");
    s.keyDates = o.required<QList<KeyDate>>(u"key_dates");
    s.tags = o.required<QStringList>(u"tags");
    // The blocks object itself is required although its content is not: an empty object gives
    // empty lists and no sentiment.
    s.blocks = o.required<SummaryBlocks>(u"blocks");
    return s;
}

QJsonObject SummaryResponse::toJson() const
{
    return json::Writer()
        .set(u"status", status)
        .set(u"tags", tags)
        .set(u"blocks", blocks)
        .set(u"recording_id", recordingId)
        .set(u"short_summary", shortSummary)
        .set(u"detailed_summary", detailedSummary)
        .set(u"action_items", actionItems)
        .set(u"key_dates", keyDates)
        .take();
}

ActionItemCreateBody ActionItemCreateBody::fromJson(const json::Object &o)
{
    // Owner and due hint have the same type and are filled by position, so their order must match
    // the struct.
    return {o.required<QString>(u"text"), o.optional<QString>(u"owner"), o.optional<QString>(u"due_hint")};
}

QJsonObject ActionItemCreateBody::toJson() const
{
    return json::Writer().set(u"text", text).set(u"owner", owner).set(u"due_hint", dueHint).take();
}

ActionItemUpdateBody ActionItemUpdateBody::fromJson(const json::Object &o)
{
    // An unset done differs from false: false asks to reopen the item, while unset leaves its
    // state alone. Text, owner and due hint keep the same distinction between unset and empty.
    return {o.optional<bool>(u"done"), o.optional<QString>(u"text"), o.optional<QString>(u"owner"),
        o.optional<QString>(u"due_hint")};
}

QJsonObject ActionItemUpdateBody::toJson() const
{
    return json::Writer().set(u"done", done).set(u"text", text).set(u"owner", owner).set(u"due_hint", dueHint).take();
}

} // namespace quillet
