/*
 * Covers a recording's life on the service, from creation, upload and processing to export,
 * sharing, filing in folders and deletion. Most operations are one request whose answer is decoded
 * into a typed value; exports and audio go through download instead and come back as a shared
 * DownloadFile. The upload is the involved one: it frames a file on disk as multipart data and may
 * finish by reading the recording afresh. Creating and uploading are separate calls, since the
 * upload path needs the id of a recording that already exists.
 */
#include "service/APIClientRequests.h"

#include "service/MultipartBody.h"

#include <quilletkit/Json.h>
#include <quilletkit/MediaTypes.h>
#include <quilletkit/NumberText.h>

#include <QFileInfo>

#include <cmath>

namespace quillet {

namespace json = quilletkit::json;

// ---- recordings -----------------------------------------------------------------

QCoro::Task<Recording> APIClient::createRecording(CreateRecordingBody body, std::optional<double> timeout)
{
    const QJsonValue payload = json::encode(body);
    // The authorized flag is written out only because timeout comes after it in the parameter
    // list.
    co_return co_await post<Recording>(QStringLiteral("/recordings"), payload, true, timeout);
}

QCoro::Task<RecordingList> APIClient::listRecordings(
    std::optional<QString> search, std::optional<QString> useCase, int limit, int offset)
{
    // The page bounds are always sent, while the filters join only when they hold text. A limit of
    // 20, an offset of 40 and a search for "tax" give limit=20, offset=40 and q=tax; an empty
    // search counts as no search.
    QueryItems query {
        {QStringLiteral("limit"), QString::number(limit)}, {QStringLiteral("offset"), QString::number(offset)}};
    if (search && !search->isEmpty())
        query.append({QStringLiteral("q"), *search});
    if (useCase && !useCase->isEmpty())
        query.append({QStringLiteral("use_case"), *useCase});
    co_return co_await get<RecordingList>(QStringLiteral("/recordings"), query);
}

QCoro::Task<Recording> APIClient::getRecording(QString recordingId)
{
    co_return co_await get<Recording>(joinPath(u"/recordings/", segment(recordingId)));
}

QCoro::Task<Recording> APIClient::updateRecording(
    QString recordingId, std::optional<QString> title, std::optional<QString> useCase)
{
    const QJsonValue payload = json::encode(UpdateRecordingBody {title, useCase});
    co_return co_await patch<Recording>(joinPath(u"/recordings/", segment(recordingId)), payload);
}

QCoro::Task<Recording> APIClient::processRecording(QString recordingId)
{
    co_return co_await postEmpty<Recording>(joinPath(u"/recordings/", segment(recordingId), u"/process"));
}

QCoro::Task<ProcessingStatus> APIClient::getProcessingStatus(QString recordingId, std::optional<double> timeout)
{
    // The empty query is there to reach the timeout parameter behind it.
    co_return co_await get<ProcessingStatus>(
        joinPath(u"/recordings/", segment(recordingId), u"/status"), QueryItems(), timeout);
}

QCoro::Task<AudioURLResponse> APIClient::getAudioURL(QString recordingId)
{
    co_return co_await get<AudioURLResponse>(joinPath(u"/recordings/", segment(recordingId), u"/audio-url"));
}

QCoro::Task<Recording> APIClient::uploadRecordingAudio(
    QString recordingId, QString audioFilePath, double durationSeconds, UploadProgress progress)
{
    // Infinity and NaN are turned away before a request is built. The caller meets an EncodeError,
    // not an APIError, when awaiting the task; zero and negative numbers pass this check.
    if (!std::isfinite(durationSeconds))
        throw json::EncodeError(QStringLiteral("duration_seconds"));
    // One boundary serves the header, the head and the tail. It must be the same value in all
    // three, or the receiver could not tell where the parts begin and end.
    const QByteArray boundary = MultipartBody::makeBoundary();
    Prepared prepared = makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/upload"), "POST");
    prepared.request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    const QFileInfo audio(audioFilePath);
    // The audio goes from where it lies: a copy would cost a second pass over
    // a file that can be gigabytes, and disk the user may not have.
    prepared.request.body = MultipartBody::head(boundary, audio.fileName(), quilletkit::audioMimeType(audio.suffix()));
    prepared.request.bodyFile = audioFilePath;
    // The duration travels in the tail, behind the audio, written as text.
    prepared.request.bodyTail = MultipartBody::tail(boundary, quilletkit::shortestDoubleText(durationSeconds));
    prepared.request.answerWait = m_uploadAnswerWait;
    QByteArray bytes;
    // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and
    // the follow-up read happens after the try block.
    bool overLong = false;
    try {
        bytes = co_await send(m_session, std::move(prepared), {}, std::move(progress));
    } catch (const APIError &error) {
        // Only the too-large code is absorbed; any other APIError is rethrown unchanged and the
        // upload counts as failed.
        if (error.code() != APIError::tooLarge().code())
            throw;
        overLong = true;
    }
    // The service took the audio and answered past any bound: the upload is
    // done, never to be sent again, and the recording is read on its own.
    if (overLong)
        co_return co_await getRecording(recordingId);
    // Reached only when send returned normally, so bytes holds the whole answer to the upload.
    co_return co_await decodeAnswer<Recording>(std::move(bytes));
}

QCoro::Task<void> APIClient::deleteRecording(QString recordingId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId)));
}

QCoro::Task<QByteArray> APIClient::downloadRecordingCalendar(QString recordingId)
{
    // A few lines of text: read as any other answer, within the same bound.
    co_return co_await send(
        m_session, makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/calendar.ics"), "GET"));
}

QCoro::Task<void> APIClient::sendClientDiagnostics(QString recordingId, QMap<QString, QString> diagnostics)
{
    // Diagnostics are best effort: the live recording must not notice a failure.
    try {
        // Asking for an optional EmptyResponse makes sendAndDecode mark the answer as unread, so
        // no reply is decoded. Only APIError is swallowed below; an exception of another type
        // would still reach the caller.
        co_await post<std::optional<EmptyResponse>>(
            joinPath(u"/recordings/", segment(recordingId), u"/client-diag"), json::encode(diagnostics));
    } catch (const APIError &) { }
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::exportRecording(QString recordingId, QString format)
{
    // An empty format adds no query item, so the request then names no format at all.
    QueryItems query;
    if (!format.isEmpty())
        query.append({QStringLiteral("format"), format});
    co_return co_await download(makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/export"), "GET", query));
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::downloadRecordingAudio(QString recordingId)
{
    co_return co_await download(
        makeRequest(joinPath(u"/recordings/", segment(recordingId), u"/audio-download"), "GET"));
}

// ---- share links ----------------------------------------------------------------

QCoro::Task<ShareLinkResponse> APIClient::createShareLink(QString recordingId)
{
    co_return co_await postEmpty<ShareLinkResponse>(joinPath(u"/recordings/", segment(recordingId), u"/share-link"));
}

QCoro::Task<void> APIClient::revokeShareLink(QString recordingId)
{
    co_await deletePath(joinPath(u"/recordings/", segment(recordingId), u"/share-link"));
}

// ---- folders --------------------------------------------------------------------

QCoro::Task<QList<FolderOut>> APIClient::listFolders()
{
    co_return co_await get<QList<FolderOut>>(QStringLiteral("/folders"));
}

QCoro::Task<FolderOut> APIClient::createFolder(QString name, std::optional<QString> color)
{
    const QJsonValue payload = json::encode(CreateFolderBody {name, color});
    co_return co_await post<FolderOut>(QStringLiteral("/folders"), payload);
}

QCoro::Task<FolderOut> APIClient::updateFolder(QString folderId, QString name)
{
    const QJsonValue payload = json::encode(UpdateFolderBody {name});
    co_return co_await patch<FolderOut>(joinPath(u"/folders/", segment(folderId)), payload);
}

QCoro::Task<Recording> APIClient::moveRecordingToFolder(QString recordingId, std::optional<QString> folderId)
{
    // This patches the same path as updateRecording; only the body tells a move from an edit. A
    // folderId without a value is passed on to the encoder, not treated as a call to skip.
    const QJsonValue payload = json::encode(MoveFolderBody {folderId});
    co_return co_await patch<Recording>(joinPath(u"/recordings/", segment(recordingId)), payload);
}

QCoro::Task<void> APIClient::deleteFolder(QString folderId)
{
    co_await deletePath(joinPath(u"/folders/", segment(folderId)));
}

} // namespace quillet
