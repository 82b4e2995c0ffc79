#pragma once

// The request pipeline every operation of the service client shares: path and
// query building, the JSON headers, the time-out, the bearer token, the
// transfer with its failure mapping, status validation and strict decoding.
//
// The pipeline works on a ClientCore held by shared_ptr: each operation's
// coroutine frame keeps a reference, so a client destroyed while requests run
// leaves them safe to finish.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

#include "quilletkit/Json.h"
#include "quilletkit/service/APIClient.h"
#include "quilletkit/service/APIError.h"

namespace quilletkit::detail {

/// The most a successful answer may weigh; a larger one is refused unread.
inline constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;
/// How much of a failed answer's body is read for its message.
inline constexpr qint64 maxErrorBodyBytes = 64 * 1024;
/// The most a file (an export, the audio) may weigh: the client hands it over
/// in memory, so a larger one, or one announcing more, is refused unread.
inline constexpr qint64 maxFileBytes = 256 * 1024 * 1024;

/// One request as an operation describes it.
struct Call
{
    QByteArray method;
    /// Path segments below the base URL; each becomes exactly one encoded segment.
    QStringList path;
    APIClient::QueryItems query;
    std::optional<QByteArray> body;
    /// Replaces the 60-second default when set.
    std::optional<double> timeoutSeconds;
    /// For uploads: the file whose content is the body, and its content type.
    QString uploadFile;
    QByteArray uploadContentType;
    /// The most the successful answer may weigh (files the user downloads may weigh more, up to maxFileBytes).
    qint64 maxAnswerBytes = detail::maxAnswerBytes;
    /// Nobody reads a success's body: any 2xx is the success it says, however
    /// long its body, and none of it is kept.
    bool answerUnread = false;
};

/// What came back: the body and the HTTP status (none when there was no HTTP answer).
struct Answer
{
    QByteArray body;
    std::optional<int> status;
};

/// Whether a failed transfer means the machine is offline: the system reports
/// no network (`networkDown`), or the connection was lost during the transfer.
[[nodiscard]] bool meansOffline(QNetworkReply::NetworkError error, bool networkDown);
/// Whether the system reports no network at all; false where it cannot tell.
/// Returns at once: the first call starts loading the network information on
/// its own thread, and until it has loaded the answer is false.
[[nodiscard]] bool systemNetworkDown();
/// systemNetworkDown() once the load has ended, waiting for it (a few
/// seconds at most) where it has not: a failure that comes early on a machine
/// without a network is the machine's, not the service's.
QCoro::Task<bool> systemNetworkKnownDown();

struct ClientCore
{
    QUrl baseURL;
    APIClient::TokenProvider tokenProvider;
    QPointer<QNetworkAccessManager> session;
};

/// Refuses a path with an empty, "." or ".." segment.
void checkPath(const QStringList &segments);
/// The base URL joined with the encoded segments and query ("+" as %2B).
[[nodiscard]] QUrl joinURL(const QUrl &base, const QStringList &segments, const APIClient::QueryItems &query);

/// Refuses, before anything is sent or written, a call that perform() would
/// refuse on its own: an invalid path segment, an address that is neither
/// https nor loopback http, a time-out that is not a positive number.
void checkSendable(const ClientCore &core, const Call &call);

/// Builds the request (awaiting the token provider) and transfers it.
/// Throws `offline` or `transport` when the transfer fails.
QCoro::Task<Answer> perform(std::shared_ptr<ClientCore> core, Call call);
/// perform() and validate(); the body of a 2xx answer.
QCoro::Task<QByteArray> fetch(std::shared_ptr<ClientCore> core, Call call);
/// fetch() for a file (an export, the audio): bounded by maxFileBytes rather than maxAnswerBytes.
QCoro::Task<QByteArray> fetchFile(std::shared_ptr<ClientCore> core, Call call);
/// fetch(), ignoring the body.
QCoro::Task<void> fetchNothing(std::shared_ptr<ClientCore> core, Call call);

/// Encodes a request body; a value that cannot be written (a double that is
/// not finite) fails with the decoding case before anything is sent.
[[nodiscard]] QByteArray encodeObject(const std::function<QJsonObject()> &build);

template <typename T> [[nodiscard]] QByteArray encodeBody(const T &record)
{
    return encodeObject([&] { return record.toJson(); });
}

/// Decodes an answer body strictly as T.
template <typename T> [[nodiscard]] T decodeAnswer(const QByteArray &bytes)
{
    try {
        return json::decodeBytes<T>(bytes);
    } catch (const json::DecodeError &e) {
        throw APIError::decoding(e.describe());
    }
}

/// fetch() and decode the answer as T.
template <typename T> QCoro::Task<T> send(std::shared_ptr<ClientCore> core, Call call)
{
    const QByteArray bytes = co_await fetch(std::move(core), std::move(call));
    co_return decodeAnswer<T>(bytes);
}

/// The path segments of a request, in order. (A function rather than a braced
/// list: GCC 12 miscompiles initializer lists inside coroutines.)
template <typename... S> QStringList segments(const S &...s)
{
    QStringList out;
    out.reserve(sizeof...(s));
    (out.append(s), ...);
    return out;
}

inline Call request(QByteArray method, QStringList path, std::optional<QByteArray> body = std::nullopt)
{
    Call call;
    call.method = std::move(method);
    call.path = std::move(path);
    call.body = std::move(body);
    return call;
}

} // namespace quilletkit::detail
