#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>

namespace quillet {

/// The one error of service calls: a code callers can test, a sentence a
/// screen shows unchanged, and the HTTP status when the service answered.
class APIError : public std::exception
{
public:
    /// The "detail" member of a failed answer: a plain string, or an object
    /// with optional "code" and "message" strings.
    struct Detail
    {
        std::optional<QString> code;
        std::optional<QString> message;
        std::optional<QString> plain;

        /// None when `value` is neither a string nor an object.
        static std::optional<Detail> read(const QJsonValue &value);
    };

    /// The error body of a failed answer; only "detail" is read.
    struct Envelope
    {
        std::optional<Detail> detail;

        /// None when the body is not a JSON object or its "detail" cannot be read.
        static std::optional<Envelope> read(const QByteArray &body);
    };

    APIError(QString code, QString message, std::optional<int> httpStatus = std::nullopt);
    /// Built from a failed answer: the body's code and message where it gives
    /// them, else the status tables. Never fails.
    APIError(int status, const QByteArray &body);

    [[nodiscard]] static QString defaultCode(int status);
    [[nodiscard]] static QString defaultMessage(int status);

    /// "NETWORK_ERROR": the service could not be reached, its certificate
    /// could not be verified, or its answer could not be read whole (or a
    /// local file of an upload or a download failed).
    [[nodiscard]] static APIError network();
    /// "DECODING_ERROR": a successful answer did not have the expected shape.
    [[nodiscard]] static APIError decoding();
    /// "BAD_URL": the request could not be formed, so nothing was sent.
    [[nodiscard]] static APIError badURL();
    /// "ANSWER_TOO_LARGE": a successful answer was larger than any the client
    /// reads. No retry mends it, so its sentence says what happened.
    [[nodiscard]] static APIError tooLarge();

    /// The sentence a screen shows for a failed operation: the service's own
    /// message when `failure` is an APIError that has one, else `fallback`
    /// (also for no failure at all). The one place failure text is chosen.
    [[nodiscard]] static QString messageOf(const std::exception_ptr &failure, const QString &fallback);

    [[nodiscard]] const QString &code() const { return m_code; }
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] std::optional<int> httpStatus() const { return m_httpStatus; }
    /// True for "AUTH_REQUIRED" or status 401: the stored sign-in is no longer valid.
    [[nodiscard]] bool isAuthRequired() const;
    /// The user-facing sentence (same as message()).
    [[nodiscard]] const QString &errorDescription() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const APIError &a, const APIError &b)
    {
        return a.m_code == b.m_code && a.m_message == b.m_message && a.m_httpStatus == b.m_httpStatus;
    }

private:
    QString m_code;
    QString m_message;
    std::optional<int> m_httpStatus;
    QByteArray m_what;
};

} // namespace quillet
