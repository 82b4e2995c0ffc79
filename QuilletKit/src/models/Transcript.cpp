/*
 * Converts transcripts, summaries and the items inside them between C++ records and JSON.
 * TranscriptResponse gathers segments and speakers; SummaryResponse gathers action items, key
 * dates and a SummaryBlocks, which in turn holds outline sections and a sentiment. Both responses
 * keep their status as wire text and translate it on request, with pending as the fallback.
 * Several of the nested records also have a qHash built on records::hashAll, which must stay
 * consistent with their equality.
 */
#include "quilletkit/models/Transcript.h"

#include "models/RecordSupport.h"

namespace quilletkit {

Speaker Speaker::fromJson(const json::Object &o)
{
    return Speaker {o.required<QString>(u"id"), o.required<QString>(u"label"), o.optional<QString>(u"display_name")};
}

QJsonObject Speaker::toJson() const
{
    return json::Writer().set(u"id", id).set(u"label", label).set(u"display_name", displayName).take();
}

// An unset display name is hashed as a marker of its own rather than skipped, so the values after
// it in a longer list would keep their positions in the mix.
size_t qHash(const Speaker &s, size_t seed)
{
    return records::hashAll(seed, s.id, s.label, s.displayName);
}

Segment Segment::fromJson(const json::Object &o)
{
    Segment s;
    s.id = o.required<QString>(u"id");
    s.text = o.required<QString>(u"text");
    // Confidence is optional so that a segment without a score is not mistaken for one scored 0.
    s.confidence = o.optional<double>(u"confidence");
    s.speakerLabel = o.optional<QString>(u"speaker_label");
    s.startTime = o.required<double>(u"start_time");
    s.endTime = o.required<double>(u"end_time");
    return s;
}

QJsonObject Segment::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"text", text)
        .set(u"confidence", confidence)
        .set(u"speaker_label", speakerLabel)
        .set(u"start_time", startTime)
        .set(u"end_time", endTime)
        .take();
}

// The times and the confidence are hashed as exact doubles, so segments whose times differ by a
// rounding step count as different keys.
size_t qHash(const Segment &s, size_t seed)
{
    return records::hashAll(seed, s.id, s.speakerLabel, s.startTime, s.endTime, s.text, s.confidence);
}

// Text that fromWire does not recognise reads as pending. A caller that waits while the result is
// pending would therefore keep waiting on an unknown status, unless it looks at the raw status
// too.
TranscriptStatus TranscriptResponse::transcriptStatus() const
{
    return fromWire<TranscriptStatus>(status).value_or(TranscriptStatus::pending);
}

TranscriptResponse TranscriptResponse::fromJson(const json::Object &o)
{
    TranscriptResponse t;
    t.status = o.required<QString>(u"status");
    t.language = o.optional<QString>(u"language");
    t.segments = o.required<QList<Segment>>(u"segments");
    t.speakers = o.required<QList<Speaker>>(u"speakers");
    t.recordingId = o.required<QString>(u"recording_id");
    // The full text is its own member and is not assembled from the segments, so editing a segment
    // does not update it.
    t.fullText = o.required<QString>(u"full_text");
    return t;
}

QJsonObject TranscriptResponse::toJson() const
{
    return json::Writer()
        .set(u"status", status)
        .set(u"language", language)
        .set(u"segments", segments)
        .set(u"speakers", speakers)
        .set(u"recording_id", recordingId)
        .set(u"full_text", fullText)
        .take();
}

ActionItem ActionItem::fromJson(const json::Object &o)
{
    ActionItem a;
    a.id = o.required<QString>(u"id");
    a.text = o.required<QString>(u"text");
    a.owner = o.optional<QString>(u"owner");
    a.done = o.required<bool>(u"done");
    a.dueHint = o.optional<QString>(u"due_hint");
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

// The done flag takes part in the hash, so ticking an item off changes its hash; take the item out
// of a hashed container before changing it.
size_t qHash(const ActionItem &a, size_t seed)
{
    return records::hashAll(seed, a.id, a.text, a.owner, a.dueHint, a.done);
}

ActionItemUpdate ActionItemUpdate::fromJson(const json::Object &o)
{
    // The optional flag has three states: unset says nothing about completion, while false
    // explicitly marks the item as not done. Testing the optional alone does not give the flag's
    // value.
    return ActionItemUpdate {o.optional<bool>(u"done"), o.optional<QString>(u"text"), o.optional<QString>(u"owner"),
        o.optional<QString>(u"due_hint")};
}

QJsonObject ActionItemUpdate::toJson() const
{
    return json::Writer().set(u"done", done).set(u"text", text).set(u"owner", owner).set(u"due_hint", dueHint).take();
}

// A new item needs its text; it carries neither an id nor a done flag, which appear in ActionItem.
ActionItemCreate ActionItemCreate::fromJson(const json::Object &o)
{
    return ActionItemCreate {
        o.required<QString>(u"text"), o.optional<QString>(u"owner"), o.optional<QString>(u"due_hint")};
}

QJsonObject ActionItemCreate::toJson() const
{
    return json::Writer().set(u"text", text).set(u"owner", owner).set(u"due_hint", dueHint).take();
}

KeyDate KeyDate::fromJson(const json::Object &o)
{
    // The date as worded is required and the ISO form is optional. Both stay strings, so an ISO
    // text that cannot be parsed does not fail the summary.
    return KeyDate {o.required<QString>(u"id"), o.required<QString>(u"label"), o.required<QString>(u"date_text"),
        o.optional<QString>(u"iso_date")};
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

size_t qHash(const KeyDate &k, size_t seed)
{
    return records::hashAll(seed, k.id, k.label, k.dateText, k.isoDate);
}

SummaryOutlineSection SummaryOutlineSection::fromJson(const json::Object &o)
{
    return SummaryOutlineSection {o.required<QString>(u"heading"), o.required<QList<QString>>(u"bullets")};
}

QJsonObject SummaryOutlineSection::toJson() const
{
    return json::Writer().set(u"heading", heading).set(u"bullets", QList<QString>(bullets)).take();
}

// The number of bullets is mixed in first and then the bullets in order, so the same bullets in
// another order normally give another hash.
size_t qHash(const SummaryOutlineSection &s, size_t seed)
{
    return records::hashAll(seed, s.heading, QList<QString>(s.bullets));
}

SummarySentiment SummarySentiment::fromJson(const json::Object &o)
{
    return SummarySentiment {o.required<QString>(u"overall"), o.required<QString>(u"notes")};
}

QJsonObject SummarySentiment::toJson() const
{
    return json::Writer().set(u"overall", overall).set(u"notes", notes).take();
}

size_t qHash(const SummarySentiment &s, size_t seed)
{
    return records::hashAll(seed, s.overall, s.notes);
}

// After decoding, an outline or keyword list that was absent looks the same as one sent empty. The
// sentiment is optional instead, so its absence stays visible.
SummaryBlocks SummaryBlocks::fromJson(const json::Object &o)
{
    // The one record with defaults: older summaries carry no outline or keywords.
    return SummaryBlocks {o.value<QList<SummaryOutlineSection>>(u"outline", {}),
        o.value<QList<QString>>(u"keywords", {}), o.optional<SummarySentiment>(u"sentiment")};
}

QJsonObject SummaryBlocks::toJson() const
{
    return json::Writer()
        .set(u"outline", outline)
        .set(u"keywords", QList<QString>(keywords))
        .set(u"sentiment", sentiment)
        .take();
}

// Uses the same pending fallback as TranscriptResponse::transcriptStatus, and leaves the stored
// status text untouched.
SummaryStatus SummaryResponse::summaryStatus() const
{
    return fromWire<SummaryStatus>(status).value_or(SummaryStatus::pending);
}

SummaryResponse SummaryResponse::fromJson(const json::Object &o)
{
    SummaryResponse s;
    s.status = o.required<QString>(u"status");
    s.tags = o.required<QList<QString>>(u"tags");
    // The blocks object itself is required even though its contents may be left out: an empty
    // object is accepted and yields empty lists and no sentiment.
    s.blocks = o.required<SummaryBlocks>(u"blocks");
    s.recordingId = o.required<QString>(u"recording_id");
    s.shortSummary = o.required<QString>(u"short_summary");
    s.detailedSummary = o.required<QString>(u"detailed_summary");
    s.actionItems = o.required<QList<ActionItem>>(u"action_items");
    s.keyDates = o.required<QList<KeyDate>>(u"key_dates");
    return s;
}

QJsonObject SummaryResponse::toJson() const
{
    return json::Writer()
        .set(u"status", status)
        .set(u"tags", QList<QString>(tags))
        .set(u"blocks", blocks)
        .set(u"recording_id", recordingId)
        .set(u"short_summary", shortSummary)
        .set(u"detailed_summary", detailedSummary)
        .set(u"action_items", actionItems)
        .set(u"key_dates", keyDates)
        .take();
}

} // namespace quilletkit
