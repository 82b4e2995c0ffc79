#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace quillet {

/// Sends one request whose body is a file between two short pieces, with
/// libcurl on a thread of its own,
/// and returns the final answer. Interim (1xx) answers are skipped; a redirect
/// is followed only within the same origin (307 and 308 send the body again,
/// 301, 302 and 303 become a GET, as for every other request of the client); a
/// redirect elsewhere is returned as the 3xx answer it is.
class FileUpload
{
public:
    static constexpr int kInactivityTimeoutMs = 60 * 1000;
    /// Once the body is out, the service stores and checks the recording
    /// before it answers, which for a long one can take far longer than any
    /// pause of a running transfer. Past five minutes of silence the
    /// connection is taken for lost; a retry then asks the service first
    /// whether the audio arrived.
    static constexpr int kAnswerTimeoutMs = 5 * 60 * 1000;

    struct Request
    {
        QUrl url;
        QByteArray method = "POST";
        /// Sent as given; Content-Length comes from the body.
        QList<QPair<QByteArray, QByteArray>> headers;
        /// The body: `bodyHead`, the bytes of `bodyFile`, then `bodyTail`. The
        /// file is read where it is, never copied; if its size changes while it
        /// goes out, or it is removed, the transfer fails instead of sending a
        /// body that does not match its announced length.
        QByteArray bodyHead;
        QString bodyFile;
        QByteArray bodyTail;
        /// The transfer fails when nothing moves either way for this long.
        int inactivityTimeoutMs = kInactivityTimeoutMs;
        /// Once the whole body is out, how long the service may take before
        /// its final head.
        int answerTimeoutMs = kAnswerTimeoutMs;
        /// Decided by the caller, as for the client's other requests; NoProxy goes direct.
        QNetworkProxy proxy {QNetworkProxy::NoProxy};
        /// Trusted in addition to the system's authorities (empty: the system's only).
        QList<QSslCertificate> extraCaCertificates;
    };

    enum class Outcome {
        Answered, ///< a final answer arrived (status and body)
        TransportFailed, ///< no usable answer: refused, dropped, timed out, cut short (interim heads alone
                         ///< or a final head without its end count as cut short), unreadable file,
                         ///< a server whose certificate could not be verified
    };

    struct Result
    {
        Outcome outcome = Outcome::TransportFailed;
        int status = 0;
        QByteArray body;
    };

    /// Called on the caller's thread a few times a second while the body goes out.
    using Progress = std::function<void(qint64 sent, qint64 total)>;

    /// Never throws; the caller maps the result.
    static QCoro::Task<Result> send(Request request, Progress progress = {});

    /// How often progress is reported at most.
    static constexpr int kProgressIntervalMs = 250;
};

} // namespace quillet
