#pragma once

#include <QByteArray>
#include <QNetworkReply>

#include <algorithm>
#include <memory>

namespace quilletkit {

/// What has arrived of an answer read under a bound.
struct BoundedBody
{
    QByteArray body;
    /// A success answer went past its limit and was refused unread.
    bool tooLarge = false;
    /// A failed answer's body went past the error limit; its start is kept.
    bool cut = false;
};

/// Appends what `reply` holds to `body`, up to `cap` bytes in all, read
/// straight into the body's own room: no block in between to allocate, touch
/// and copy again for each piece of a long answer.
inline void appendAvailable(QNetworkReply *reply, QByteArray &body, qint64 cap)
{
    const qint64 wanted = std::min(cap - body.size(), reply->bytesAvailable());
    if (wanted <= 0)
        return;
    const qsizetype at = body.size();
    body.resize(at + wanted);
    const qint64 got = reply->read(body.data() + at, wanted);
    body.resize(at + std::max<qint64>(got, 0));
}

/// Whether `arrived` bytes are the whole body `reply` to a request for
/// `requested` announced: a connection closed before the announced end can
/// pass for the end of the answer. The length is not known of a body sent
/// compressed (the stack unpacks it and drops the length), nor after a
/// redirect (the stack mixes the headers of both answers).
inline bool arrivedWhole(QNetworkReply *reply, const QUrl &requested, qint64 arrived)
{
    if (reply->url() != requested)
        return true;
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return !known || announced == arrived;
}

/// What becomes of the body of a success answer.
enum class SuccessBody {
    /// Read into memory under the answer limit.
    InMemory,
    /// Left in the reply for the caller, who streams it elsewhere (a file):
    /// the answer limit does not apply.
    LeftInReply,
    /// Nobody reads it: dropped as it arrives, however long.
    Dropped,
};

/// The most of an answer held in its reply at a time. The network thread
/// waits for the interface thread to read each piece before it passes on the
/// next, so a long answer is copied into memory (each new page of it a fault
/// to the kernel) over several turns of the event loop, with frames and input
/// between them, never in one.
inline constexpr qint64 answerPieceBytes = 256 * 1024;

/// Reads `reply` as it arrives: a success answer beyond `answerLimit`, or
/// announcing more, is refused (the transfer stops), and only the first
/// `errorLimit` bytes of a failed answer's body are kept for its message. The
/// result fills until the reply finishes. Room is taken only for what has
/// arrived, never for a length the answer merely announces.
inline std::shared_ptr<BoundedBody> readBounded(
    QNetworkReply *reply, qint64 answerLimit, qint64 errorLimit, SuccessBody successBody = SuccessBody::InMemory)
{
    auto received = std::make_shared<BoundedBody>();
    if (successBody != SuccessBody::LeftInReply)
        reply->setReadBufferSize(answerPieceBytes);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received, answerLimit, errorLimit, successBody] {
        if (received->tooLarge || received->cut)
            return;
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool success = code >= 200 && code <= 299;
        if (success && successBody == SuccessBody::LeftInReply)
            return;
        if (success && successBody == SuccessBody::Dropped) {
            reply->skip(reply->bytesAvailable());
            return;
        }
        const qint64 limit = success ? answerLimit : errorLimit;
        if (success && received->body.isEmpty()) {
            bool known = false;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && announced > limit) {
                received->tooLarge = true;
                reply->abort();
                return;
            }
        }
        appendAvailable(reply, received->body, limit + 1);
        if (received->body.size() > limit) {
            received->body.truncate(limit);
            (success ? received->tooLarge : received->cut) = true;
            reply->abort();
        }
    });
    return received;
}

} // namespace quilletkit
