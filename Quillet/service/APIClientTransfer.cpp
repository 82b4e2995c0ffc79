#include "service/APIClient.h"

#include <quilletkit/BoundedReply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <deque>
#include <memory>

namespace quillet {

namespace {

// The head of an HTTP/1 answer says where its body ends: a length that is a
// plain decimal number, or chunks. A length in any other form (0x50, +5, 50,50,
// past 2^63) or none at all (a malformed line hides every header after it
// from the stack) leaves the end to wherever the connection closes, so a body
// cut short, or run on, would pass for the whole. HTTP/2 frames its bodies itself.
bool bodyIsFramed(QNetworkReply *reply, int status)
{
    if (reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        return true;
    if (reply->hasRawHeader("Content-Length")) {
        const QByteArray length = reply->rawHeader("Content-Length");
        bool read = false;
        length.toLongLong(&read);
        return read && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    // No body at all, or chunks; a compressed body ends where its stream says
    // (the stack drops the length it has used to unpack it).
    return status == 204 || status == 304 || reply->hasRawHeader("Content-Encoding")
        || reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
}

// Ends a transfer that keeps moving, yet too slowly ever to finish: fewer than
// `least` bytes either way in any `window`. A silence is the transfer
// time-out's; this catches the trickle that never falls silent that long, and
// lets a slow but steady answer of any length through.
void endTrickles(QNetworkReply *reply, std::chrono::milliseconds window, qint64 least)
{
    constexpr int checksPerWindow = 6;
    struct Pace
    {
        qint64 sent = 0;
        qint64 received = 0;
        std::deque<qint64> moved {0}; // bytes moved at each check, the oldest first
    };
    auto pace = std::make_shared<Pace>();
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [pace](qint64 sent, qint64) { pace->sent = sent; });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [pace](qint64 received, qint64) { pace->received = received; });
    auto *check = new QTimer(reply);
    check->setInterval(std::max(window / checksPerWindow, std::chrono::milliseconds(1)));
    QObject::connect(check, &QTimer::timeout, reply, [reply, pace, least] {
        pace->moved.push_back(pace->sent + pace->received);
        if (pace->moved.size() <= checksPerWindow)
            return;
        pace->moved.pop_front();
        if (pace->moved.back() - pace->moved.front() < least)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, check, &QTimer::stop);
    check->start();
}

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

using ReplyHandle = std::unique_ptr<QNetworkReply, DeleteLater>;

// The request, sent as it was prepared.
ReplyHandle startRequest(QNetworkAccessManager *session, const QNetworkRequest &request, const QByteArray &method,
    const std::optional<QByteArray> &body)
{
    if (!session)
        throw APIError::network();
    if (body)
        return ReplyHandle(session->sendCustomRequest(request, method, *body));
    return ReplyHandle(session->sendCustomRequest(request, method));
}

// Answers are read as they arrive and bounded: a success beyond its limit is
// refused unread instead of decoded on the interface thread, and only the
// start of a failed answer's body is kept for its message. A file's body is
// left in the reply for its file, which takes it through a window of the
// reply's buffer.
std::shared_ptr<quilletkit::BoundedBody> startBoundedRead(
    QNetworkReply *reply, std::chrono::milliseconds transferTimeout, bool toFile)
{
    // The transfer time-out only notices a silence: a service that trickles
    // its answer would keep the request open for ever. Over each time-out's
    // length the transfer must also move a little; a long answer on a slow
    // link keeps moving, and finishes however long it takes.
    endTrickles(reply, transferTimeout, APIClient::leastBytesPerTimeout);
    if (toFile)
        reply->setReadBufferSize(DownloadFile::blockBytes);
    return quilletkit::readBounded(reply, APIClient::maxAnswerBytes, APIClient::maxErrorBodyBytes,
        toFile ? quilletkit::SuccessBody::LeftInReply : quilletkit::SuccessBody::InMemory);
}

// The body of a success whose status has been judged: the rest of an answer
// read into memory, within its limit; a file's body is already in its file.
// A success that ended before the length it announced is no success either:
// a connection closed early can pass for the end of the answer.
QByteArray wholeBody(
    QNetworkReply *reply, const QUrl &requested, quilletkit::BoundedBody &received, const DownloadFile *file)
{
    if (!file) {
        quilletkit::appendAvailable(reply, received.body, APIClient::maxAnswerBytes + 1);
        if (received.body.size() > APIClient::maxAnswerBytes)
            throw APIError::tooLarge();
    }
    if (!quilletkit::arrivedWhole(reply, requested, file ? file->size() : received.body.size()))
        throw APIError::network();
    return file ? QByteArray() : std::move(received.body);
}

} // namespace

QCoro::Task<QByteArray> APIClient::send(
    QPointer<QNetworkAccessManager> session, Prepared prepared, std::shared_ptr<DownloadFile> into)
{
    const ReplyHandle reply = startRequest(session, prepared.request, prepared.method, prepared.body);
    const std::chrono::milliseconds transferTimeout(prepared.request.transferTimeout());
    const auto received = startBoundedRead(reply.get(), transferTimeout, into != nullptr);
    std::optional<QString> unwritten;
    if (into)
        unwritten = co_await into->receive(reply.get());
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    if (received->tooLarge)
        throw APIError::tooLarge();
    if (unwritten)
        throw APIError::network();
    judgeStatus(reply.get(), prepared, *received);
    co_return wholeBody(reply.get(), prepared.request.url(), *received, into.get());
}

void APIClient::judgeStatus(QNetworkReply *reply, const Prepared &prepared, const quilletkit::BoundedBody &received)
{
    // The status decides. A transport error without a status, or one that cut
    // the answer short after the status arrived, is a network failure; a
    // refused redirect keeps its 3xx status and is mapped like any other.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportFailed
        = (error != QNetworkReply::NoError && int(error) < 200 && error != QNetworkReply::InsecureRedirectError
              && error != QNetworkReply::TooManyRedirectsError)
        || error == QNetworkReply::ProtocolFailure;
    // A refusal by the service; the client hears of it in case it refused the token.
    const auto refusal = [&prepared](int code, const QByteArray &body) {
        APIError failure(code, body);
        if (prepared.client && !prepared.checksPassword)
            prepared.client->noteRefused(prepared.request, failure);
        return failure;
    };
    // An interim head (102, 103) is never the answer, though the stack stops
    // at it and takes it for one: the real answer behind it is lost.
    const bool final = status.isValid() && status.toInt() >= 200;
    // A head that does not say where its body ends cannot be trusted with it,
    // nor with the start of a failed answer's message.
    if (final && !bodyIsFramed(reply, status.toInt()))
        throw APIError::network();
    if (final && received.cut)
        throw refusal(status.toInt(), received.body);
    if (!final || transportFailed)
        throw APIError::network();
    const int code = status.toInt();
    // A success whose body could not be read whole (broken compression, say)
    // is no success: the caller would take a damaged body.
    if (error != QNetworkReply::NoError && code >= 200 && code <= 299)
        throw APIError::network();
    if (code < 200 || code > 299) {
        const QByteArray body = received.body + reply->read(maxErrorBodyBytes + 1);
        throw refusal(code, body.left(maxErrorBodyBytes));
    }
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::download(Prepared prepared)
{
    // Exports and audio are files, not answers to decode: their size is the
    // service's to say, so they go to the disk, never whole into memory.
    const QPointer<QNetworkAccessManager> session = m_session;
    // Over HTTP/1.1 the reply's bounded read buffer holds the service back
    // while a block is written; the stack does not do so for HTTP/2.
    prepared.request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    std::shared_ptr<DownloadFile> file = co_await DownloadFile::create();
    if (!file)
        throw APIError::network();
    try {
        co_await send(session, std::move(prepared), file);
    } catch (...) {
        DownloadFile::discard(std::move(file));
        throw;
    }
    co_return file;
}

} // namespace quillet
