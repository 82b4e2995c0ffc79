#pragma once

// The one error of the service client: what went wrong, with a text the user
// can be shown, and the status check that turns a service answer into it.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>

namespace quilletkit {

/// The service's error codes; an error body naming another code reads as `unknown`.
enum class APIErrorCode {
    authRequired,
    forbidden,
    notFound,
    fileTooLarge,
    unsupportedMedia,
    rateLimited,
    processingFailed,
    validationError,
    unknown,
};

/// The wire string of a code ("AUTH_REQUIRED", …).
[[nodiscard]] QString wireString(APIErrorCode code);
/// The code whose wire string is exactly `text` (case-sensitive), or none.
[[nodiscard]] std::optional<APIErrorCode> apiErrorCodeFromWire(QStringView text);

/// Every failure of a service operation; thrown by the client's operations.
class APIError : public std::exception
{
public:
    enum class Kind {
        server, ///< the service refused with a coded error body
        transport, ///< the transfer failed or the request could not be prepared
        decoding, ///< a body failed to decode or to encode
        unexpectedStatus, ///< a status outside 200–299 without a usable error body
        offline, ///< no usable connection
    };

    static APIError server(APIErrorCode code, QString message, int status);
    static APIError transport(QString text);
    static APIError decoding(QString text);
    static APIError unexpectedStatus(int status, QString body);
    static APIError offline();

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The code of a server error; none for every other kind.
    [[nodiscard]] std::optional<APIErrorCode> serverCode() const;
    /// A server error with the code AUTH_REQUIRED (an uncoded 401 is not).
    [[nodiscard]] bool isAuthRequired() const { return serverCode() == APIErrorCode::authRequired; }
    /// The HTTP status of a server or unexpected-status error, else 0.
    [[nodiscard]] int status() const { return m_status; }
    /// The service's message (server), the failure text (transport, decoding)
    /// or the answer body (unexpected status); empty when offline.
    [[nodiscard]] const QString &detail() const { return m_text; }
    /// The text to show the user.
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    APIError(Kind kind, APIErrorCode code, QString text, int status);

    Kind m_kind;
    APIErrorCode m_code;
    QString m_text;
    int m_status;
    QByteArray m_what;
};

/// Checks one answer: returns for a status from 200 to 299; throws `server`
/// for a coded error body, `unexpectedStatus` otherwise, and `transport`
/// ("Missing HTTP response") when there was no HTTP status at all.
void validate(const QByteArray &body, std::optional<int> httpStatus);

} // namespace quilletkit
