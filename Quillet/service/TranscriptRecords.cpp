/*
 * Converts transcripts, with their segments and speakers, and user highlights between structs and
 * JSON, and prepares segment texts for case-blind search. TranscriptResponse is the outermost
 * record of a transcript; highlights are converted separately and refer to their recording by id.
 * For a search, foldedSegmentTexts() runs each segment through foldedForSearch(), and the search
 * term needs the same folding to match.
 */
#include "service/TranscriptRecords.h"

#include "service/RecordBuilders.h"

namespace quillet {

Segment Segment::fromJson(const json::Object &o)
{
    Segment s;
    s.id = o.required<QString>(u"id");
    // Unset when the segment has no speaker. Whether a label belongs to one of the transcript's
    // speakers is not checked here.
    s.speakerLabel = o.optional<QString>(u"speaker_label");
    s.startTime = o.required<double>(u"start_time");
    s.endTime = o.required<double>(u"end_time");
    s.text = o.required<QString>(u"text");
    s.confidence = o.optional<double>(u"confidence");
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

size_t qHash(const Segment &s, size_t seed) noexcept
{
    // Covers the same six members as the defaulted operator==, so equal segments hash alike; a
    // corrected text or time makes a different key.
    return hashMembers(seed, s.id, s.speakerLabel, s.startTime, s.endTime, s.text, s.confidence);
}

Speaker Speaker::fromJson(const json::Object &o)
{
    Speaker s;
    s.id = o.required<QString>(u"id");
    s.label = o.required<QString>(u"label");
    s.displayName = o.optional<QString>(u"display_name");
    return s;
}

QJsonObject Speaker::toJson() const
{
    // Writes the stored display name, not resolvedName(), so a label used as a fallback does not
    // turn into a name given by the user.
    return json::Writer().set(u"id", id).set(u"label", label).set(u"display_name", displayName).take();
}

size_t qHash(const Speaker &s, size_t seed) noexcept
{
    return hashMembers(seed, s.id, s.label, s.displayName);
}

TranscriptHighlight TranscriptHighlight::fromJson(const json::Object &o)
{
    TranscriptHighlight h;
    h.id = o.required<QString>(u"id");
    h.recordingId = o.required<QString>(u"recording_id");
    h.userId = o.required<QString>(u"user_id");
    h.startTime = o.required<double>(u"start_time");
    h.endTime = o.required<double>(u"end_time");
    h.text = o.required<QString>(u"text");
    h.note = o.optional<QString>(u"note");
    h.color = o.optional<QString>(u"color");
    h.createdAt = o.required<QDateTime>(u"created_at");
    return h;
}

QJsonObject TranscriptHighlight::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"text", text)
        .set(u"note", note)
        .set(u"color", color)
        .set(u"recording_id", recordingId)
        .set(u"user_id", userId)
        .set(u"start_time", startTime)
        .set(u"end_time", endTime)
        .set(u"created_at", createdAt)
        .take();
}

TranscriptResponse TranscriptResponse::fromJson(const json::Object &o)
{
    TranscriptResponse t;
    t.recordingId = o.required<QString>(u"recording_id");
    t.status = o.required<QString>(u"status");
    t.language = o.optional<QString>(u"language");
    // The full text and the segments are read independently, and nothing here checks that they
    // agree.
    t.fullText = o.required<QString>(u"full_text");
    t.segments = requiredListInHalves<Segment>(o, u"segments");
    t.speakers = o.required<QList<Speaker>>(u"speakers");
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

QString foldedForSearch(const QString &text)
{
    // Speech is mostly plain ASCII, whose folding is only A-Z to a-z: checked
    // and lowered by hand it costs a fraction of the general folding's table
    // look-ups, which count over the thousands of segments of a long meeting.
    const QChar *chars = text.constData();
    // The first pass only reads: it looks for a character outside ASCII and remembers where the
    // first capital stands. It cannot stop at that capital, because a later character may still
    // need the general folding.
    const qsizetype size = text.size();
    qsizetype firstCapital = -1;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        // A single such character hands over the whole text, so the two ways of folding are never
        // mixed within one string.
        if (c >= 0x80)
            return text.toCaseFolded();
        if (firstCapital < 0 && c >= u'A' && c <= u'Z')
            firstCapital = i;
    }
    // Nothing to change, so the string is returned as it is and shares its data with the argument
    // instead of being copied.
    if (firstCapital < 0)
        return text;
    QString folded = text;
    // data() detaches the copy from the shared buffer, so the caller's text stays as it was.
    QChar *out = folded.data();
    // Everything before the first capital is already folded: in "call Anna" the pass starts at
    // index 5.
    for (qsizetype i = firstCapital; i < size; ++i) {
        const char16_t c = out[i].unicode();
        // The distance between the cases is 32, so 'A' (65) becomes 'a' (97).
        if (c >= u'A' && c <= u'Z')
            out[i] = QChar(char16_t(c + (u'a' - u'A')));
    }
    return folded;
}

QList<QString> foldedSegmentTexts(const QList<Segment> &segments)
{
    QList<QString> folded;
    folded.reserve(segments.size());
    // Adds one entry per segment, even for an empty text, so index i in the result belongs to
    // segment i. A changed segment list needs a new result.
    for (const Segment &segment : segments)
        folded.append(foldedForSearch(segment.text));
    return folded;
}

} // namespace quillet
