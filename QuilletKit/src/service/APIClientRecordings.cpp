#include "quilletkit/service/APIClient.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <QCoroFuture>

#include <cmath>
#include <exception>
#include <memory>

#include "quilletkit/MediaTypes.h"
#include "quilletkit/NumberText.h"
#include "service/ClientCore.h"

using namespace Qt::Literals::StringLiterals;

namespace quilletkit {

using detail::request;

namespace {

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

APIError preparationError()
{
    return APIError::transport(u"Couldn't prepare the upload."_s);
}

// A file name in a part header ends at a quote or line break; write those
// three as percent escapes so a hostile name cannot add headers or parts, and
// a backslash too, which quoted-string parsers read as an escape.
QByteArray headerFileName(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('\\', "%5C").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

// A part's media type goes into its header as it stands: only a plain
// "type/subtype" of token characters is written, so a caller's text cannot
// add parameters, headers or parts.
bool isPlainMediaType(const QString &type)
{
    // Anchored at both ends of the whole text: "$" alone would let a final
    // line feed through.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9!#$&^_.+-]{1,127}/[A-Za-z0-9!#$&^_.+-]{1,127}"_s));
    return plain.match(type).hasMatch();
}

constexpr QFileDevice::Permissions privateFolderMode
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates one folder with the owner's rights alone, or makes an existing one so.
bool makePrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    if (!info.exists() && !QDir().mkdir(path, privateFolderMode) && !QFileInfo(path).isDir())
        return false;
    return QFileInfo(path).isDir() && QFile::setPermissions(path, privateFolderMode);
}

// Documents older than this were left by a run that ended mid-upload: no
// upload of a live process writes its document and waits that long to send it.
constexpr qint64 leftoverAgeSeconds = 24 * 60 * 60;

// The folder the multipart documents are written in: the user's cache folder,
// in a folder only the user may enter, never the temporary folder every user
// shares. What an earlier run left there is removed on the way.
QString uploadFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    const QString ours = cache + u"/QuilletKit"_s;
    const QString folder = ours + u"/Uploads"_s;
    if (!makePrivateFolder(ours) || !makePrivateFolder(folder))
        return {};
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-leftoverAgeSeconds);
    const QFileInfoList left
        = QDir(folder).entryInfoList({u"upload-*.multipart"_s}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : left) {
        if (file.lastModified().toUTC() < cutoff)
            QFile::remove(file.filePath());
    }
    return folder;
}

// The multipart document in a private file: created exclusively in the
// private upload folder, readable by the owner only, and removed when this
// object goes, on every path.
class UploadFile
{
public:
    UploadFile()
        : m_folder(uploadFolder())
        , m_path(m_folder + u"/upload-"_s + newUuidText() + u".multipart"_s)
    { }
    ~UploadFile()
    {
        m_file.close();
        QFile::remove(m_path);
    }
    UploadFile(const UploadFile &) = delete;
    UploadFile &operator=(const UploadFile &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    void write(const QByteArray &audioPath, const QByteArray &head, const QByteArray &tail)
    {
        if (m_folder.isEmpty())
            throw preparationError();
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw preparationError();
        QFile audio(QString::fromUtf8(audioPath));
        if (m_file.write(head) != head.size() || !audio.open(QIODevice::ReadOnly))
            throw preparationError();
        // Piece by piece, so memory does not grow with the recording.
        constexpr qint64 chunk = 1024 * 1024;
        for (;;) {
            const QByteArray piece = audio.read(chunk);
            if (piece.isEmpty()) {
                if (audio.error() != QFileDevice::NoError)
                    throw preparationError();
                break;
            }
            if (m_file.write(piece) != piece.size())
                throw preparationError();
        }
        if (m_file.write(tail) != tail.size() || !m_file.flush())
            throw preparationError();
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            throw preparationError();
    }

private:
    QString m_folder;
    QString m_path;
    QFile m_file;
};

// Writes the multipart document on the shared pool: the audio can be
// gigabytes, on a slow disk, and the caller is the interface thread. The file
// stays while the writer or the caller still holds it; the writer lets go
// before it says it is done, so a failed write's file is gone by the time
// the caller hears of it.
QCoro::Task<std::shared_ptr<UploadFile>> writeUploadFile(QByteArray audioPath, QByteArray head, QByteArray tail)
{
    auto upload = std::make_shared<UploadFile>();
    auto failure = std::make_shared<std::exception_ptr>();
    auto written = std::make_shared<QPromise<void>>();
    QFuture<void> done = written->future();
    written->start();
    QThreadPool::globalInstance()->start([upload, failure, written, audioPath, head, tail]() mutable {
        try {
            upload->write(audioPath, head, tail);
        } catch (...) {
            *failure = std::current_exception();
        }
        upload.reset();
        written->finish();
    });
    co_await qCoro(done).waitForFinished();
    if (*failure)
        std::rethrow_exception(*failure);
    co_return upload;
}

} // namespace

QCoro::Task<Recording> APIClient::createRecording(RecordingCreate body, std::optional<double> timeoutSeconds)
{
    detail::Call call = request("POST", detail::segments(u"recordings"_s), detail::encodeBody(body));
    call.timeoutSeconds = timeoutSeconds;
    co_return co_await detail::send<Recording>(m_core, std::move(call));
}

QCoro::Task<RecordingListResponse> APIClient::listRecordings(
    std::optional<QString> search, std::optional<UseCaseType> useCase, qint64 limit, qint64 offset)
{
    detail::Call call = request("GET", detail::segments(u"recordings"_s));
    call.query.append(qMakePair(u"limit"_s, QString::number(limit)));
    call.query.append(qMakePair(u"offset"_s, QString::number(offset)));
    if (search && !search->isEmpty())
        call.query.append(qMakePair(u"q"_s, *search));
    if (useCase)
        call.query.append(qMakePair(u"use_case"_s, toWire(*useCase)));
    co_return co_await detail::send<RecordingListResponse>(m_core, std::move(call));
}

QCoro::Task<Recording> APIClient::getRecording(QString recordingId)
{
    co_return co_await detail::send<Recording>(m_core, request("GET", detail::segments(u"recordings"_s, recordingId)));
}

QCoro::Task<Recording> APIClient::updateRecording(QString recordingId, RecordingUpdate body)
{
    co_return co_await detail::send<Recording>(
        m_core, request("PATCH", detail::segments(u"recordings"_s, recordingId), detail::encodeBody(body)));
}

QCoro::Task<void> APIClient::deleteRecording(QString recordingId)
{
    co_await detail::fetchNothing(m_core, request("DELETE", detail::segments(u"recordings"_s, recordingId)));
}

QCoro::Task<Recording> APIClient::uploadRecordingAudio(
    QString recordingId, QUrl audioFile, double durationSeconds, std::optional<QString> mimeType)
{
    // The client may be let go while the document is written: from the first
    // suspension on, only what is copied here is used, never the client.
    std::shared_ptr<detail::ClientCore> core = m_core;
    // Refuse what cannot be sent before any file is written: the request is
    // checked as the send will check it (path, address, time-out), and the
    // part's media type must be a plain one.
    detail::Call call = request("POST", detail::segments(u"recordings"_s, recordingId, u"upload"_s));
    detail::checkSendable(*core, call);
    if (!std::isfinite(durationSeconds))
        throw APIError::decoding(u"Failed to encode request: duration_seconds is not a finite number"_s);
    if (!audioFile.isLocalFile())
        throw preparationError();

    const QString audioPath = audioFile.toLocalFile();
    const QString fileName = QFileInfo(audioPath).fileName();
    const QString type = mimeType ? *mimeType : audioMimeType(QFileInfo(fileName).suffix());
    if (!isPlainMediaType(type))
        throw preparationError();
    const QByteArray boundary = "Boundary-" + newUuidText().toLatin1();

    const QByteArray head = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + headerFileName(fileName) + "\"\r\n" + "Content-Type: " + type.toUtf8() + "\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"duration_seconds\"\r\n\r\n"
        + shortestDoubleText(durationSeconds).toLatin1() + "\r\n" + "--" + boundary + "--\r\n";

    QByteArray audioBytes = audioPath.toUtf8();
    const std::shared_ptr<UploadFile> upload = co_await writeUploadFile(std::move(audioBytes), head, tail);

    call.uploadFile = upload->path();
    call.uploadContentType = "multipart/form-data; boundary=" + boundary;
    co_return co_await detail::send<Recording>(std::move(core), std::move(call));
}

QCoro::Task<Recording> APIClient::processRecording(QString recordingId)
{
    co_return co_await detail::send<Recording>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"process"_s)));
}

QCoro::Task<QByteArray> APIClient::downloadRecordingCalendar(QString recordingId)
{
    co_return co_await detail::fetchFile(
        m_core, request("GET", detail::segments(u"recordings"_s, recordingId, u"calendar.ics"_s)));
}

QCoro::Task<EmailSummaryResponse> APIClient::emailSummary(QString recordingId)
{
    co_return co_await detail::send<EmailSummaryResponse>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"email-summary"_s)));
}

// ---- recording content --------------------------------------------------------------

QCoro::Task<QByteArray> APIClient::exportRecording(QString recordingId, QString format)
{
    detail::Call call = request("GET", detail::segments(u"recordings"_s, recordingId, u"export"_s));
    if (!format.isEmpty())
        call.query.append(qMakePair(u"format"_s, format));
    co_return co_await detail::fetchFile(m_core, std::move(call));
}

QCoro::Task<QByteArray> APIClient::downloadRecordingAudio(QString recordingId)
{
    co_return co_await detail::fetchFile(
        m_core, request("GET", detail::segments(u"recordings"_s, recordingId, u"audio-download"_s)));
}

QCoro::Task<RecordingStatusResponse> APIClient::getProcessingStatus(
    QString recordingId, std::optional<double> timeoutSeconds)
{
    detail::Call call = request("GET", detail::segments(u"recordings"_s, recordingId, u"status"_s));
    call.timeoutSeconds = timeoutSeconds;
    co_return co_await detail::send<RecordingStatusResponse>(m_core, std::move(call));
}

QCoro::Task<TranscriptResponse> APIClient::getTranscript(QString recordingId)
{
    co_return co_await detail::send<TranscriptResponse>(
        m_core, request("GET", detail::segments(u"recordings"_s, recordingId, u"transcript"_s)));
}

QCoro::Task<SummaryResponse> APIClient::getSummary(QString recordingId)
{
    co_return co_await detail::send<SummaryResponse>(
        m_core, request("GET", detail::segments(u"recordings"_s, recordingId, u"summary"_s)));
}

QCoro::Task<QUrl> APIClient::getAudioURL(QString recordingId)
{
    const std::shared_ptr<detail::ClientCore> core = m_core;
    const AudioURLResponse answer = co_await detail::send<AudioURLResponse>(
        core, request("GET", detail::segments(u"recordings"_s, recordingId, u"audio-url"_s)));
    const QString &text = answer.url;
    const QUrl parsed(text, QUrl::StrictMode);
    if (!text.isEmpty() && parsed.isValid()) {
        if (!parsed.scheme().isEmpty())
            co_return parsed;
        // Relative: resolved against the base URL as it is now, after the answer.
        const QUrl resolved = core->baseURL.resolved(parsed);
        if (resolved.isValid() && !resolved.scheme().isEmpty())
            co_return resolved;
    }
    throw APIError::decoding(u"Invalid audio URL: "_s + text);
}

QCoro::Task<AskResponse> APIClient::askRecording(QString recordingId, QString question)
{
    const QByteArray body = detail::encodeBody(AskRequest {question});
    co_return co_await detail::send<AskResponse>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"ask"_s), body));
}

QCoro::Task<ActionItem> APIClient::updateActionItem(QString recordingId, QString actionItemId, bool done)
{
    ActionItemUpdate update;
    update.done = done;
    const QByteArray body = detail::encodeBody(update);
    co_return co_await detail::send<ActionItem>(m_core,
        request("PATCH", detail::segments(u"recordings"_s, recordingId, u"action-items"_s, actionItemId), body));
}

QCoro::Task<ActionItem> APIClient::createActionItem(QString recordingId, QString text, std::optional<QString> owner)
{
    const QByteArray body = detail::encodeBody(ActionItemCreate {text, owner, std::nullopt});
    co_return co_await detail::send<ActionItem>(
        m_core, request("POST", detail::segments(u"recordings"_s, recordingId, u"action-items"_s), body));
}

QCoro::Task<void> APIClient::deleteActionItem(QString recordingId, QString actionItemId)
{
    co_await detail::fetchNothing(
        m_core, request("DELETE", detail::segments(u"recordings"_s, recordingId, u"action-items"_s, actionItemId)));
}

QCoro::Task<ShareLinkResponse> APIClient::createShareLink(QString recordingId)
{
    co_return co_await detail::send<ShareLinkResponse>(m_core,
        request("POST", detail::segments(u"recordings"_s, recordingId, u"share-link"_s), QByteArrayLiteral("{}")));
}

QCoro::Task<void> APIClient::revokeShareLink(QString recordingId)
{
    co_await detail::fetchNothing(
        m_core, request("DELETE", detail::segments(u"recordings"_s, recordingId, u"share-link"_s)));
}

} // namespace quilletkit
