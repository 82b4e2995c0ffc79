/*
 * Reads and edits what hangs off a recording: comments, transcript, summary, highlights, action
 * items and text generated from templates. Paths begin with the recording's id and, where one
 * entry is meant, add that entry's own id as a second encoded segment; only the template list
 * stands outside a recording. Calls with input build a payload first and pass it to post or patch,
 * while calls that merely start work use postEmpty. Edits return the decoded answer of the
 * service, so callers get its version of the entry and not an echo of their arguments.
 */
#include "service/APIClientRequests.h"

namespace quillet {

namespace json = quilletkit::json;

// ---- comments -------------------------------------------------------------------

QCoro::Task<QList<RecordingComment>> APIClient::listComments(QString recordingId)
{
    co_return co_await get<QList<RecordingComment>>(joinPath(u"/recordings/", segment(recordingId), u"/comments"));
}

QCoro::Task<RecordingComment> APIClient::addComment(QString recordingId, QString text)
{
    const QJsonValue payload = json::encode(CommentCreateBody {text});
    co_return co_await post<RecordingComment>(joinPath(u"/recordings/", segment(recordingId), u"/comments"), payload);
}

QCoro::Task<void> APIClient::deleteComment(QString recordingId, QString commentId)
{
    // Each id is encoded on its own and the fixed text between them is not: "r1" and "c2" give
    // /recordings/r1/comments/c2.
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/comments/", segment(commentId)));
}

// ---- transcript -----------------------------------------------------------------

QCoro::Task<TranscriptResponse> APIClient::getTranscript(QString recordingId)
{
    co_return co_await get<TranscriptResponse>(joinPath(u"/recordings/", segment(recordingId), u"/transcript"));
}

QCoro::Task<Speaker> APIClient::renameSpeaker(
    QString recordingId, QString speakerId, std::optional<QString> displayName)
{
    std::optional<QString> name;
    // No name, an empty name and one of blanks alone all leave name without a value, so the three
    // send the same payload. "  Ann " is sent as "Ann".
    if (displayName && !displayName->trimmed().isEmpty())
        name = displayName->trimmed();
    const QJsonValue payload = json::Writer().set(u"display_name", name).take();
    co_return co_await patch<Speaker>(
        joinPath(u"/recordings/", segment(recordingId), u"/speakers/", segment(speakerId)), payload);
}

QCoro::Task<Segment> APIClient::updateSegmentText(QString recordingId, QString segmentId, QString text)
{
    // The text goes out exactly as given; unlike a speaker's name it is neither trimmed nor turned
    // into a missing value when blank.
    const QJsonValue payload = json::Writer().set(u"text", text).take();
    co_return co_await patch<Segment>(
        joinPath(u"/recordings/", segment(recordingId), u"/segments/", segment(segmentId)), payload);
}

// ---- summary --------------------------------------------------------------------

QCoro::Task<SummaryResponse> APIClient::getSummary(QString recordingId)
{
    co_return co_await get<SummaryResponse>(joinPath(u"/recordings/", segment(recordingId), u"/summary"));
}

QCoro::Task<EmailSummaryResponse> APIClient::emailSummary(QString recordingId)
{
    co_return co_await postEmpty<EmailSummaryResponse>(
        joinPath(u"/recordings/", segment(recordingId), u"/email-summary"));
}

QCoro::Task<Recording> APIClient::regenerateSummary(QString recordingId)
{
    // The answer is decoded as a Recording, not as the SummaryResponse that getSummary yields.
    co_return co_await postEmpty<Recording>(joinPath(u"/recordings/", segment(recordingId), u"/regenerate-summary"));
}

// ---- highlights -----------------------------------------------------------------

QCoro::Task<QList<TranscriptHighlight>> APIClient::listHighlights(QString recordingId)
{
    co_return co_await get<QList<TranscriptHighlight>>(joinPath(u"/recordings/", segment(recordingId), u"/highlights"));
}

QCoro::Task<TranscriptHighlight> APIClient::createHighlight(QString recordingId, double startTime, double endTime,
    QString text, std::optional<QString> note, std::optional<QString> color)
{
    // The keys are spelled out by hand here, so they must match the service's names letter by
    // letter. A missing note or color is still handed to the writer, which decides how an absent
    // value is written.
    const QJsonValue payload = json::Writer()
                                   .set(u"start_time", startTime)
                                   .set(u"end_time", endTime)
                                   .set(u"text", text)
                                   .set(u"note", note)
                                   .set(u"color", color)
                                   .take();
    co_return co_await post<TranscriptHighlight>(
        joinPath(u"/recordings/", segment(recordingId), u"/highlights"), payload);
}

QCoro::Task<void> APIClient::deleteHighlight(QString recordingId, QString highlightId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/highlights/", segment(highlightId)));
}

// ---- action items ---------------------------------------------------------------

QCoro::Task<ActionItem> APIClient::updateActionItem(QString recordingId, QString actionItemId, bool done)
{
    // The body starts from its defaults and only done is assigned, so no other field carries a
    // value from the caller.
    ActionItemUpdateBody body;
    body.done = done;
    const QJsonValue payload = json::encode(body);
    co_return co_await patch<ActionItem>(
        joinPath(u"/recordings/", segment(recordingId), u"/action-items/", segment(actionItemId)), payload);
}

QCoro::Task<ActionItem> APIClient::createActionItem(QString recordingId, QString text, std::optional<QString> owner)
{
    // The third field has no parameter in this method and is always passed without a value. The
    // fields are filled by position, so text must stay ahead of owner.
    const QJsonValue payload = json::encode(ActionItemCreateBody {text, owner, std::nullopt});
    co_return co_await post<ActionItem>(joinPath(u"/recordings/", segment(recordingId), u"/action-items"), payload);
}

QCoro::Task<void> APIClient::deleteActionItem(QString recordingId, QString actionItemId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/action-items/", segment(actionItemId)));
}

// ---- templates ------------------------------------------------------------------

QCoro::Task<QList<TemplateOut>> APIClient::listTemplates()
{
    co_return co_await get<QList<TemplateOut>>(QStringLiteral("/templates"));
}

QCoro::Task<TemplateGenerateResponse> APIClient::generateFromTemplate(QString recordingId, QString templateId)
{
    // The recording comes first and the template second: "r1" and "t2" give
    // /recordings/r1/templates/t2/generate. Both ids are strings, so a swap would still compile.
    co_return co_await postEmpty<TemplateGenerateResponse>(
        joinPath(u"/recordings/", segment(recordingId), u"/templates/", segment(templateId), u"/generate"));
}

} // namespace quillet
