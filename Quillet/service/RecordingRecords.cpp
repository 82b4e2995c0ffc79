/*
 * Turns recordings, folders, comments, processing answers and request bodies into the service's
 * JSON and back, and hashes the records that can be compared. Each fromJson() reads the same keys
 * that its toJson() writes, so a key renamed in one has to be renamed in the other. Status and
 * use-case words are stored as received and translated through fromWire() only when an accessor is
 * called, so a word the client does not know survives a round trip. The records share no state.
 */
#include "service/RecordingRecords.h"

#include "quilletkit/Dates.h"

namespace quillet {

using quilletkit::RecordingStatus;
using quilletkit::UseCaseType;

UseCaseType Recording::useCase() const
{
    return quilletkit::fromWire<UseCaseType>(useCaseType).value_or(UseCaseType::general);
}

// An unknown word and a genuine uploaded state give the same result here. A caller that has to
// tell them apart must look at the text in `status`.
RecordingStatus Recording::recordingStatus() const
{
    return quilletkit::fromWire<RecordingStatus>(status).value_or(RecordingStatus::uploaded);
}

// Parses the text again on each call and stores nothing, so the result follows any later change of
// `createdAt`. Code that needs the instant repeatedly should keep it.
std::optional<QDateTime> Recording::createdDate() const
{
    return quilletkit::parseISO8601Date(createdAt);
}

// Fills the record member by member, so these lines may stand in any order, unlike the brace-built
// records further down, which take their values by position. The vocabulary words are not checked
// against the known ones here.
Recording Recording::fromJson(const json::Object &o)
{
    Recording r;
    r.id = o.required<QString>(u"id");
    r.title = o.required<QString>(u"title");
    r.description = o.optional<QString>(u"description");
    r.useCaseType = o.required<QString>(u"use_case_type");
    r.sourceType = o.required<QString>(u"source_type");
    r.language = o.optional<QString>(u"language");
    r.durationSeconds = o.required<double>(u"duration_seconds");
    r.status = o.required<QString>(u"status");
    r.transcriptStatus = o.required<QString>(u"transcript_status");
    r.summaryStatus = o.required<QString>(u"summary_status");
    r.errorMessage = o.optional<QString>(u"error_message");
    r.folderId = o.optional<QString>(u"folder_id");
    r.shareToken = o.optional<QString>(u"share_token");
    // Kept as text, so toJson() hands back what was received. Equality compares the text too: one
    // instant written with "Z" in one recording and "+00:00" in another makes the two unequal.
    r.createdAt = o.required<QString>(u"created_at");
    r.updatedAt = o.required<QString>(u"updated_at");
    r.snippet = o.optional<QString>(u"snippet");
    r.ownerName = o.optional<QString>(u"owner_name");
    r.sharedOrgId = o.optional<QString>(u"shared_org_id");
    // No list and an empty list stay distinct in this member and in equality, but
    // qmlWaveformPeaks() shows both to QML as an empty list.
    r.waveformPeaks = o.optional<QList<double>>(u"waveform_peaks");
    r.continuesRecordingId = o.optional<QString>(u"continues_recording_id");
    r.continuedByRecordingId = o.optional<QString>(u"continued_by_recording_id");
    return r;
}

QJsonObject Recording::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"title", title)
        .set(u"description", description)
        .set(u"use_case_type", useCaseType)
        .set(u"source_type", sourceType)
        .set(u"language", language)
        .set(u"duration_seconds", durationSeconds)
        .set(u"status", status)
        .set(u"transcript_status", transcriptStatus)
        .set(u"summary_status", summaryStatus)
        .set(u"error_message", errorMessage)
        .set(u"folder_id", folderId)
        .set(u"share_token", shareToken)
        .set(u"created_at", createdAt)
        .set(u"updated_at", updatedAt)
        .set(u"snippet", snippet)
        .set(u"owner_name", ownerName)
        .set(u"shared_org_id", sharedOrgId)
        .set(u"waveform_peaks", waveformPeaks)
        .set(u"continues_recording_id", continuesRecordingId)
        .set(u"continued_by_recording_id", continuedByRecordingId)
        .take();
}

// Equality is defaulted and takes in a new member by itself, but this list has to be extended by
// hand. A member missing here only causes more collisions; one hashed here but ignored by equality
// would break hashed containers. Since the whole content counts, a recording whose status changes
// no longer matches its earlier copy, so use `id` to track one over time.
size_t qHash(const Recording &r, size_t seed) noexcept
{
    return hashMembers(seed, r.id, r.title, r.description, r.useCaseType, r.sourceType, r.language, r.durationSeconds,
        r.status, r.transcriptStatus, r.summaryStatus, r.errorMessage, r.folderId, r.shareToken, r.createdAt,
        r.updatedAt, r.snippet, r.ownerName, r.sharedOrgId, r.waveformPeaks, r.continuesRecordingId,
        r.continuedByRecordingId);
}

// The braces fill `items` and then `total`, in the order they are declared. The total is read, not
// counted, so 50 items may come with a total of 120.
RecordingList RecordingList::fromJson(const json::Object &o)
{
    return {o.required<QList<Recording>>(u"items"), o.required<qint64>(u"total")};
}

QJsonObject RecordingList::toJson() const
{
    return json::Writer().set(u"items", items).set(u"total", total).take();
}

// For display only in the sense that the fallback hides unknown words; whether to stop polling is
// decided by isTerminal(), which does not use it.
RecordingStatus ProcessingStatus::recordingStatus() const
{
    return quilletkit::fromWire<RecordingStatus>(status).value_or(RecordingStatus::uploaded);
}

bool ProcessingStatus::isTerminal() const
{
    // Decided on the text itself, so a word the client does not know never
    // counts as final, whatever the fallback of recordingStatus() is.
    const auto value = quilletkit::fromWire<RecordingStatus>(status);
    // The test for a value must come first, because dereferencing an empty optional is undefined.
    // An unknown word ends here as false, while recordingStatus() reports uploaded for it.
    return value && quilletkit::isFinal(*value);
}

ProcessingStatus ProcessingStatus::fromJson(const json::Object &o)
{
    ProcessingStatus s;
    s.status = o.required<QString>(u"status");
    s.transcriptStatus = o.required<QString>(u"transcript_status");
    s.summaryStatus = o.required<QString>(u"summary_status");
    s.errorMessage = o.optional<QString>(u"error_message");
    // Optional here although `Recording` requires it, so check for a value before using it.
    s.durationSeconds = o.optional<double>(u"duration_seconds");
    return s;
}

QJsonObject ProcessingStatus::toJson() const
{
    return json::Writer()
        .set(u"status", status)
        .set(u"transcript_status", transcriptStatus)
        .set(u"summary_status", summaryStatus)
        .set(u"error_message", errorMessage)
        .set(u"duration_seconds", durationSeconds)
        .take();
}

// Both values are strings placed by position: swapping them, or the two members in the struct,
// would still compile and put the token in `id`.
ShareLinkResponse ShareLinkResponse::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"id"), o.required<QString>(u"share_token")};
}

QJsonObject ShareLinkResponse::toJson() const
{
    return json::Writer().set(u"id", id).set(u"share_token", shareToken).take();
}

AudioURLResponse AudioURLResponse::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"url")};
}

QJsonObject AudioURLResponse::toJson() const
{
    return json::Writer().set(u"url", url).take();
}

// An answer can be read successfully and still have `delivered` false, so callers have to check
// the flag and not just that parsing worked.
EmailSummaryResponse EmailSummaryResponse::fromJson(const json::Object &o)
{
    return {o.required<bool>(u"delivered"), o.required<QString>(u"to")};
}

QJsonObject EmailSummaryResponse::toJson() const
{
    return json::Writer().set(u"delivered", delivered).set(u"to", to).take();
}

FolderOut FolderOut::fromJson(const json::Object &o)
{
    FolderOut f;
    f.id = o.required<QString>(u"id");
    f.name = o.required<QString>(u"name");
    f.color = o.optional<QString>(u"color");
    f.recordingCount = o.required<qint64>(u"recording_count");
    return f;
}

QJsonObject FolderOut::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"name", name)
        .set(u"color", color)
        .set(u"recording_count", recordingCount)
        .take();
}

// The count is part of both hash and equality, so a folder that goes from 3 recordings to 4 is a
// different key in a set, even with the same `id`.
size_t qHash(const FolderOut &f, size_t seed) noexcept
{
    return hashMembers(seed, f.id, f.name, f.color, f.recordingCount);
}

RecordingComment RecordingComment::fromJson(const json::Object &o)
{
    RecordingComment c;
    c.id = o.required<QString>(u"id");
    c.recordingId = o.required<QString>(u"recording_id");
    c.userId = o.required<QString>(u"user_id");
    c.authorName = o.optional<QString>(u"author_name");
    c.body = o.required<QString>(u"body");
    // Read straight into a QDateTime, whereas `Recording` keeps its creation time as text and
    // parses it on request.
    c.createdAt = o.required<QDateTime>(u"created_at");
    return c;
}

QJsonObject RecordingComment::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"recording_id", recordingId)
        .set(u"user_id", userId)
        .set(u"author_name", authorName)
        .set(u"body", body)
        .set(u"created_at", createdAt)
        .take();
}

size_t qHash(const RecordingComment &c, size_t seed) noexcept
{
    return hashMembers(seed, c.id, c.recordingId, c.userId, c.authorName, c.body, c.createdAt);
}

// The title may be left out here, though a `Recording` read back must have one.
CreateRecordingBody CreateRecordingBody::fromJson(const json::Object &o)
{
    CreateRecordingBody b;
    b.title = o.optional<QString>(u"title");
    b.useCaseType = o.required<QString>(u"use_case_type");
    b.sourceType = o.required<QString>(u"source_type");
    b.language = o.optional<QString>(u"language");
    b.continuesRecordingId = o.optional<QString>(u"continues_recording_id");
    return b;
}

QJsonObject CreateRecordingBody::toJson() const
{
    return json::Writer()
        .set(u"title", title)
        .set(u"use_case_type", useCaseType)
        .set(u"source_type", sourceType)
        .set(u"language", language)
        .set(u"continues_recording_id", continuesRecordingId)
        .take();
}

// Two optional strings filled by position, so a swap would compile and send the title as the use
// case.
UpdateRecordingBody UpdateRecordingBody::fromJson(const json::Object &o)
{
    return {o.optional<QString>(u"title"), o.optional<QString>(u"use_case_type")};
}

QJsonObject UpdateRecordingBody::toJson() const
{
    return json::Writer().set(u"title", title).set(u"use_case_type", useCaseType).take();
}

MoveFolderBody MoveFolderBody::fromJson(const json::Object &o)
{
    return {o.optional<QString>(u"folder_id")};
}

// An unset folder is a request in its own right, not a missing value, so callers must not skip
// sending the body because it is empty.
QJsonObject MoveFolderBody::toJson() const
{
    return json::Writer().set(u"folder_id", folder_id).take();
}

CreateFolderBody CreateFolderBody::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"name"), o.optional<QString>(u"color")};
}

QJsonObject CreateFolderBody::toJson() const
{
    return json::Writer().set(u"name", name).set(u"color", color).take();
}

// Carries the name alone; the colour that `CreateFolderBody` accepts has no counterpart here.
UpdateFolderBody UpdateFolderBody::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"name")};
}

QJsonObject UpdateFolderBody::toJson() const
{
    return json::Writer().set(u"name", name).take();
}

CommentCreateBody CommentCreateBody::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"body")};
}

QJsonObject CommentCreateBody::toJson() const
{
    return json::Writer().set(u"body", body).take();
}

} // namespace quillet
