/*
 * Turns the outcome of an HTTP exchange into either a plain return or a thrown APIError.
 * validate() is the gate: a missing status becomes a transport error, a 2xx passes, and other
 * statuses are sorted by whether the body decodes to an envelope with a code. The named factories
 * fix which of kind, code, text and status carry meaning, and errorDescription() picks its wording
 * from the kind.
 */
#include "quilletkit/service/APIError.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <utility>

#include "quilletkit/Json.h"
#include "quilletkit/VisibleText.h"

namespace quilletkit {

namespace {

// Read in both directions, by wireString() and apiErrorCodeFromWire(), so one entry keeps them in
// step. The written-out size has to grow with the list.
constexpr std::array<std::pair<APIErrorCode, QStringView>, 9> kCodes {{
    {APIErrorCode::authRequired, u"AUTH_REQUIRED"},
    {APIErrorCode::forbidden, u"FORBIDDEN"},
    {APIErrorCode::notFound, u"NOT_FOUND"},
    {APIErrorCode::fileTooLarge, u"FILE_TOO_LARGE"},
    {APIErrorCode::unsupportedMedia, u"UNSUPPORTED_MEDIA"},
    {APIErrorCode::rateLimited, u"RATE_LIMITED"},
    {APIErrorCode::processingFailed, u"PROCESSING_FAILED"},
    {APIErrorCode::validationError, u"VALIDATION_ERROR"},
    {APIErrorCode::unknown, u"UNKNOWN"},
}};

// The service's error body: {"detail": {"code": …, "message": …}}. A member of
// the wrong type makes the whole body unusable.
struct ErrorDetail
{
    std::optional<QString> code;
    std::optional<QString> message;
    static ErrorDetail fromJson(const json::Object &o)
    {
        return ErrorDetail {o.optional<QString>(u"code"), o.optional<QString>(u"message")};
    }
};

struct ErrorEnvelope
{
    std::optional<ErrorDetail> detail;
    static ErrorEnvelope fromJson(const json::Object &o) { return ErrorEnvelope {o.optional<ErrorDetail>(u"detail")}; }
};

QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // this line. A single malformed sequence then discards the whole text.
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}
} // namespace

QString wireString(APIErrorCode code)
{
    for (const auto &[c, wire] : kCodes) {
        if (c == code)
            return wire.toString();
    }
    return QStringLiteral("UNKNOWN");
}

// The match is exact and case-sensitive. No match gives nullopt, leaving the fallback to the
// caller.
std::optional<APIErrorCode> apiErrorCodeFromWire(QStringView text)
{
    for (const auto &[c, wire] : kCodes) {
        if (wire == text)
            return c;
    }
    return std::nullopt;
}

APIError::APIError(Kind kind, APIErrorCode code, QString text, int status)
    : m_kind(kind)
    , m_code(code)
    , m_text(std::move(text))
    , m_status(status)
{
    // Built in the body because errorDescription() reads the kind, text and status, which must be
    // set first.
    m_what = errorDescription().toUtf8();
}

APIError APIError::server(APIErrorCode code, QString message, int status)
{
    return APIError(Kind::server, code, std::move(message), status);
}

APIError APIError::transport(QString text)
{
    return APIError(Kind::transport, APIErrorCode::unknown, std::move(text), 0);
}

APIError APIError::decoding(QString text)
{
    return APIError(Kind::decoding, APIErrorCode::unknown, std::move(text), 0);
}

APIError APIError::unexpectedStatus(int status, QString body)
{
    return APIError(Kind::unexpectedStatus, APIErrorCode::unknown, std::move(body), status);
}

APIError APIError::offline()
{
    return APIError(Kind::offline, APIErrorCode::unknown, QString(), 0);
}

std::optional<APIErrorCode> APIError::serverCode() const
{
    // The other kinds store `unknown` as a filler, which must not pass for a code the server sent.
    if (m_kind != Kind::server)
        return std::nullopt;
    return m_code;
}

QString APIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::server:
        return m_text;
    case Kind::transport:
        return QStringLiteral("Network error: ") + m_text;
    case Kind::decoding:
        return QStringLiteral("We couldn't read the server's response. (") + m_text + u')';
    case Kind::unexpectedStatus:
        // Here m_text holds the response body, which is left out of the message; a 502 shows only
        // "(HTTP 502)".
        return QStringLiteral("Something went wrong (HTTP %1). Please try again.").arg(m_status);
    case Kind::offline:
        return QStringLiteral("You appear to be offline. Check your connection and try again.");
    }
    return {};
}

void validate(const QByteArray &body, std::optional<int> httpStatus)
{
    if (!httpStatus)
        throw APIError::transport(QStringLiteral("Missing HTTP response"));
    const int status = *httpStatus;
    if (status >= 200 && status <= 299)
        return;

    std::optional<ErrorEnvelope> envelope;
    try {
        envelope = json::decodeBytes<ErrorEnvelope>(body);
    } catch (const json::DecodeError &) {
        // An unusable error body only selects the uncoded error below.
    }
    if (envelope && envelope->detail && envelope->detail->code) {
        const ErrorDetail &detail = *envelope->detail;
        // A message that shows nothing (blanks, invisible format or control
        // characters) would show a failure with nothing to read, or none at all.
        const bool blank = !detail.message || showsNothing(*detail.message);
        // A code missing from the table still yields a server error, with `unknown`. For status
        // 429 and {"detail": {"code": "RATE_LIMITED"}}, the result is rateLimited, "Something went
        // wrong." and 429.
        throw APIError::server(apiErrorCodeFromWire(*detail.code).value_or(APIErrorCode::unknown),
            blank ? QStringLiteral("Something went wrong.") : *detail.message, status);
    }
    // Reached by a body that is no JSON envelope, such as an HTML page, or one without a code.
    throw APIError::unexpectedStatus(status, utf8OrEmpty(body));
}

} // namespace quilletkit
