#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace quillet {

class DownloadFile;

/// One exchange with the service on libcurl: every request, download and
/// upload of the service client goes through it, so these rules hold for
/// each alike.
///
/// - Time: the exchange fails when nothing moves either way for `timeout`,
///   and when it moves fewer than leastBytesPerTimeout bytes over any span
///   as long as `timeout` (a trickle never ends otherwise, while a slow but
///   steady answer of any length finishes). From the last byte of the body
///   to the final head it waits `answerWait` at most, whatever interim
///   heads come meanwhile.
/// - Heads: interim (1xx) heads are never the answer; an exchange that ends
///   without a final head failed. An announced length that cannot be read
///   (not one plain decimal number, or two different ones) fails the
///   exchange; a body without a length or chunks ends where the connection
///   closes and is whole. HTTP/2 is used where TLS offers it. No coding is
///   asked for: a success in one (gzip, deflate…) fails, as its end cannot be
///   told and it could unpack to any size; nobody reads a refusal's body
///   in one.
/// - Bounds: a success is read into memory up to `maxAnswerBytes` (beyond it
///   the exchange is TooLarge), or into `into` without bound, or nowhere when
///   nobody reads it; of any other answer only the first `maxErrorBodyBytes`
///   are kept.
/// - The final status decides: a final head outside 2xx is the answer even
///   when the connection then breaks; a success counts only when all of it
///   arrived.
/// - Redirects are followed only within the same origin, so the headers
///   (the bearer token) never reach another host; 307 and 308 send the body
///   again, 303 (and 301 or 302 to a POST) become a GET. One elsewhere is
///   returned as the 3xx answer it is.
/// - Once: a request that changes something (any method but GET) goes on a
///   new connection, never a kept one, so it is never sent again by itself
///   when a kept connection turns out to have died before the answer.
/// - Route: the proxy is the caller's decision, as is TLS trust beyond the
///   system's authorities. Certificates are always verified.
///
/// libcurl runs on a thread of its own, one multi handle for every
/// exchange, so connections are kept and shared; the caller's thread never
/// waits on the network, nor on the files read and written. Neither does
/// libcurl's: an upload's file is read, and a download's written, on a
/// thread of that exchange's own, so a file that stalls stalls only its
/// exchange.
class HttpTransfer
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout {60'000};
    /// Past a time-out's span, an exchange must have moved at least this
    /// many bytes in it, either way.
    static constexpr qint64 leastBytesPerTimeout = 4 * 1024;
    /// How often progress is reported at most.
    static constexpr int progressIntervalMs = 250;

    struct Request
    {
        QUrl url;
        QByteArray method = "GET";
        /// Sent as given; the length comes from the body.
        QList<QPair<QByteArray, QByteArray>> headers;
        /// POST, PUT and PATCH send a body, possibly empty: `body`, then the
        /// bytes of `bodyFile` when one is named, then `bodyTail`. The file
        /// is read where it lies, never copied; if it changes or goes while
        /// it is sent, the exchange fails rather than send a body that does
        /// not match its announced length. GET and DELETE send none.
        QByteArray body;
        QString bodyFile;
        QByteArray bodyTail;
        std::chrono::milliseconds timeout = defaultTimeout;
        /// Once the whole body is out, how long the final head may take;
        /// never less than `timeout` (the default).
        std::chrono::milliseconds answerWait {0};
        qint64 maxAnswerBytes = 0;
        /// Nobody reads a success's body: none is kept, and one past
        /// maxAnswerBytes is still the success it is (the service acted).
        bool answerUnread = false;
        qint64 maxErrorBodyBytes = 0;
        /// Where a success's body goes instead of memory; a failed write
        /// fails the exchange.
        std::shared_ptr<DownloadFile> into;
        /// NoProxy goes direct.
        QNetworkProxy proxy {QNetworkProxy::NoProxy};
        /// Authorities trusted besides the system's, in PEM (see caBundle()).
        QByteArray extraAuthorities;

        /// The value of header `name` as set (case-insensitive); empty when not set.
        [[nodiscard]] QByteArray header(QByteArrayView name) const;
        [[nodiscard]] bool hasHeader(QByteArrayView name) const;
        void setHeader(const QByteArray &name, const QByteArray &value);
        void removeHeader(QByteArrayView name);
    };

    enum class Outcome {
        Answered, ///< a final answer: a success whole, or another status with the start of its body
        TransportFailed, ///< no answer to trust: refused, dropped, timed out, cut short, a head whose
                         ///< length cannot be read, a body file that let us down, a failed write into
                         ///< `into`, a certificate that could not be verified
        TooLarge, ///< a success longer than maxAnswerBytes
    };

    struct Result
    {
        Outcome outcome = Outcome::TransportFailed;
        int status = 0;
        QByteArray body;
    };

    /// Bytes of the body sent so far and its whole size; on the caller's
    /// thread, every progressIntervalMs at most, while the body goes out.
    using Progress = std::function<void(qint64 sent, qint64 total)>;

    /// Never throws; the caller maps the result. Dropping the task stops the exchange.
    static QCoro::Task<Result> send(Request request, Progress progress = {});

    /// How many exchanges have ended in this process, answered or not,
    /// counted on the caller's thread as each one's awaiter resumes: what a
    /// test waits for where a service can only say what it received.
    [[nodiscard]] static quint64 exchangesEnded();
    /// How many exchanges have begun in this process; equal to
    /// `exchangesEnded()` when none is under way.
    [[nodiscard]] static quint64 exchangesBegun();

    /// The proxy `session` would use for `url` (its own, its factory's, or
    /// the system's configuration), so that every request keeps the route
    /// the application chose.
    [[nodiscard]] static QNetworkProxy proxyFor(QNetworkAccessManager *session, const QUrl &url);
    /// The system's authorities and `extra`, in PEM: what extraAuthorities takes.
    [[nodiscard]] static QByteArray caBundle(const QList<QSslCertificate> &extra);
};

} // namespace quillet
