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

/// Reads `reply` as it arrives: a success answer beyond `answerLimit` is
/// refused (the transfer stops), and only the first `errorLimit` bytes of a
/// failed answer's body are kept for its message. The result fills until the
/// reply finishes.
inline std::shared_ptr<BoundedBody> readBounded(QNetworkReply *reply, qint64 answerLimit, qint64 errorLimit)
{
    auto received = std::make_shared<BoundedBody>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received, answerLimit, errorLimit] {
        if (received->tooLarge || received->cut)
            return;
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool success = code >= 200 && code <= 299;
        const qint64 limit = success ? answerLimit : errorLimit;
        // A long answer (a day's transcript) grown chunk by chunk is moved to
        // ever larger blocks, each touched afresh: room for the length the
        // answer announces, within the limit, is taken once.
        if (received->body.isEmpty()) {
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0)
                received->body.reserve(std::min(announced, limit + 1));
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
