/*
 * Converts recordings, and the requests and replies about them, between C++ records and JSON.
 * Statuses and use cases are stored as raw wire strings; accessors such as useCase translate them
 * to enums on demand and fall back to a default for unknown text, so decoding and re-encoding
 * keeps values this code does not know. The request constructors go the other way, taking enums
 * and storing their wire strings. Creation and update dates are read through
 * records::requiredDate.
 */
#include "quilletkit/models/Recording.h"

#include "models/RecordSupport.h"

namespace quilletkit {

// Unrecognised text reads as general, but the useCaseType member keeps the original. Compare the
// member itself where an unknown use case must be told apart from a real general one.
UseCaseType Recording::useCase() const
{
    return fromWire<UseCaseType>(useCaseType).value_or(UseCaseType::general);
}

// An unknown status reads as uploaded, so that result alone does not prove the service sent it.
RecordingStatus Recording::recordingStatus() const
{
    return fromWire<RecordingStatus>(status).value_or(RecordingStatus::uploaded);
}

Recording Recording::fromJson(const json::Object &o)
{
    // Filled by member name because so many members are strings; in a positional list two of them
    // could trade places and still compile.
    Recording r;
    r.id = o.required<QString>(u"id");
    r.title = o.required<QString>(u"title");
    r.description = o.optional<QString>(u"description");
    r.language = o.optional<QString>(u"language");
    r.status = o.required<QString>(u"status");
    r.snippet = o.optional<QString>(u"snippet");
    r.useCaseType = o.required<QString>(u"use_case_type");
    r.sourceType = o.required<QString>(u"source_type");
    r.durationSeconds = o.required<double>(u"duration_seconds");
    r.transcriptStatus = o.required<QString>(u"transcript_status");
    r.summaryStatus = o.required<QString>(u"summary_status");
    r.errorMessage = o.optional<QString>(u"error_message");
    r.folderId = o.optional<QString>(u"folder_id");
    r.shareToken = o.optional<QString>(u"share_token");
    r.createdAt = records::requiredDate(o, u"created_at");
    r.updatedAt = records::requiredDate(o, u"updated_at");
    r.ownerName = o.optional<QString>(u"owner_name");
    r.sharedOrgId = o.optional<QString>(u"shared_org_id");
    // An absent waveform and an empty one are different: the first leaves the optional unset, the
    // second holds a list with no peaks.
    r.waveformPeaks = o.optional<QList<double>>(u"waveform_peaks");
    r.continuesRecordingId = o.optional<QString>(u"continues_recording_id");
    r.continuedByRecordingId = o.optional<QString>(u"continued_by_recording_id");
    return r;
}

QJsonObject Recording::toJson() const
{
    // The order of these calls does not matter for the result, since QJsonObject keeps its keys
    // sorted. It need not follow the order in fromJson.
    return json::Writer()
        .set(u"id", id)
        .set(u"title", title)
        .set(u"description", description)
        .set(u"language", language)
        .set(u"status", status)
        .set(u"snippet", snippet)
        .set(u"use_case_type", useCaseType)
        .set(u"source_type", sourceType)
        .set(u"duration_seconds", durationSeconds)
        .set(u"transcript_status", transcriptStatus)
        .set(u"summary_status", summaryStatus)
        .set(u"error_message", errorMessage)
        .set(u"folder_id", folderId)
        .set(u"share_token", shareToken)
        .set(u"owner_name", ownerName)
        .set(u"shared_org_id", sharedOrgId)
        .set(u"waveform_peaks", waveformPeaks)
        .set(u"continues_recording_id", continuesRecordingId)
        .set(u"continued_by_recording_id", continuedByRecordingId)
        .set(u"created_at", createdAt)
        .set(u"updated_at", updatedAt)
        .take();
}

// Mixes the members in a fixed order, with an absent optional contributing a marker of its own.
// Equal recordings must hash equally, so a member that equality ignores must not be added here.
// Changing a hashed member while the recording is a key in a QHash or QSet makes the entry
// unfindable.
size_t qHash(const Recording &r, size_t seed)
{
    return records::hashAll(seed, r.id, r.title, r.description, r.useCaseType, r.sourceType, r.language,
        r.durationSeconds, r.status, r.transcriptStatus, r.summaryStatus, r.errorMessage, r.folderId, r.shareToken,
        r.createdAt, r.updatedAt, r.snippet, r.ownerName, r.sharedOrgId, r.waveformPeaks, r.continuesRecordingId,
        r.continuedByRecordingId);
}

RecordingListResponse RecordingListResponse::fromJson(const json::Object &o)
{
    // The total is read from its own member and not counted from the items, so the two can differ.
    return RecordingListResponse {o.required<QList<Recording>>(u"items"), o.required<qint64>(u"total")};
}

QJsonObject RecordingListResponse::toJson() const
{
    return json::Writer().set(u"items", items).set(u"total", total).take();
}

// Inside the parentheses a name such as title means the parameter, outside them the member. Each
// parameter is moved from once, so the order in which the members are initialised does not affect
// the result.
RecordingCreate::RecordingCreate(std::optional<QString> title, UseCaseType useCase, SourceType source,
    std::optional<QString> language, std::optional<QString> description, std::optional<QString> continuesRecordingId)
    : title(std::move(title))
    , description(std::move(description))
    , useCaseType(toWire(useCase))
    , sourceType(toWire(source))
    , language(std::move(language))
    , continuesRecordingId(std::move(continuesRecordingId))
{ }

RecordingCreate RecordingCreate::fromJson(const json::Object &o)
{
    // Sets the strings directly instead of calling the constructor above, which takes enums and so
    // could not carry a use case or source this code does not know.
    RecordingCreate r;
    r.title = o.optional<QString>(u"title");
    r.description = o.optional<QString>(u"description");
    r.language = o.optional<QString>(u"language");
    r.useCaseType = o.required<QString>(u"use_case_type");
    r.sourceType = o.required<QString>(u"source_type");
    r.continuesRecordingId = o.optional<QString>(u"continues_recording_id");
    return r;
}

QJsonObject RecordingCreate::toJson() const
{
    return json::Writer()
        .set(u"title", title)
        .set(u"description", description)
        .set(u"language", language)
        .set(u"use_case_type", useCaseType)
        .set(u"source_type", sourceType)
        .set(u"continues_recording_id", continuesRecordingId)
        .take();
}

RecordingUpdate::RecordingUpdate(std::optional<QString> title, std::optional<UseCaseType> useCase)
    : title(std::move(title))
{
    // Without a use case the member stays unset, which keeps a title-only update distinct from one
    // that also changes the use case.
    if (useCase)
        useCaseType = toWire(*useCase);
}

RecordingUpdate RecordingUpdate::fromJson(const json::Object &o)
{
    RecordingUpdate r;
    r.title = o.optional<QString>(u"title");
    r.useCaseType = o.optional<QString>(u"use_case_type");
    return r;
}

QJsonObject RecordingUpdate::toJson() const
{
    return json::Writer().set(u"title", title).set(u"use_case_type", useCaseType).take();
}

// Applies the same fallback as Recording::recordingStatus; keep the two in step, or a polled
// status and a listed one could disagree for the same text.
RecordingStatus RecordingStatusResponse::recordingStatus() const
{
    return fromWire<RecordingStatus>(status).value_or(RecordingStatus::uploaded);
}

RecordingStatusResponse RecordingStatusResponse::fromJson(const json::Object &o)
{
    // Here just the overall status is required. The duration and the two stage statuses are
    // optional, unlike in Recording, so callers must handle a reply without them.
    return RecordingStatusResponse {
        o.required<QString>(u"status"),
        o.optional<QString>(u"transcript_status"),
        o.optional<QString>(u"summary_status"),
        o.optional<QString>(u"error_message"),
        o.optional<double>(u"duration_seconds"),
    };
}

QJsonObject RecordingStatusResponse::toJson() const
{
    return json::Writer()
        .set(u"status", status)
        .set(u"transcript_status", transcriptStatus)
        .set(u"summary_status", summaryStatus)
        .set(u"error_message", errorMessage)
        .set(u"duration_seconds", durationSeconds)
        .take();
}

} // namespace quilletkit
