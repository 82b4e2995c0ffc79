/*
 * Turns failures of service calls into one exception type with a code, a sentence to show and, for
 * a refused request, the HTTP status. A failed answer starts from the status tables, and
 * Envelope::read and Detail::read then supply what the body offers to replace them. Failures
 * without a status come from the named factories. At the other end, messageOf picks the sentence a
 * screen shows for a caught exception.
 */
#include "service/APIError.h"

#include "core/TextTrim.h"

#include <quilletkit/Json.h>

#include <QJsonObject>

namespace quillet {

std::optional<APIError::Detail> APIError::Detail::read(const QJsonValue &value)
{
    // A bare string goes into plain, with code and message left empty, so the constructor can tell
    // the two shapes apart.
    if (value.isString())
        return Detail {std::nullopt, std::nullopt, value.toString()};
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    auto stringMember = [&](QLatin1StringView key) -> std::optional<QString> {
        const QJsonValue v = object.value(key);
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    // A member that is missing or not a string is left empty and does not reject the object:
    // {"code": 7, "message": "Full"} gives only a message.
    return Detail {stringMember(QLatin1StringView("code")), stringMember(QLatin1StringView("message")), std::nullopt};
}

std::optional<APIError::Envelope> APIError::Envelope::read(const QByteArray &body)
{
    QJsonValue root;
    try {
        root = quilletkit::json::parse(body);
    } catch (const quilletkit::json::DecodeError &) {
        // A body that is not JSON, such as a proxy's HTML page, must not throw from here, since it
        // is read while another error is being built.
        return std::nullopt;
    }
    if (!root.isObject())
        return std::nullopt;
    const QJsonValue detail = root.toObject().value(QLatin1StringView("detail"));
    // A missing or null detail is a readable body that says nothing, hence an empty Envelope; a
    // detail of another type, such as an array or number, gives no Envelope.
    if (detail.isUndefined() || detail.isNull())
        return Envelope {};
    auto read = Detail::read(detail);
    if (!read)
        return std::nullopt;
    return Envelope {std::move(read)};
}

// m_what is built from m_message, not from the parameter, which has been moved from by then. This
// relies on m_message being declared before m_what in the class.
APIError::APIError(QString code, QString message, std::optional<int> httpStatus)
    : m_code(std::move(code))
    , m_message(std::move(message))
    , m_httpStatus(httpStatus)
    , m_what(m_message.toUtf8())
{ }

// The defaults go in first, so returning early leaves a complete error. Code and message are
// replaced independently: status 404 with {"detail": "Gone"} keeps "NOT_FOUND" but shows "Gone",
// and status 422 with an array as detail keeps both defaults.
APIError::APIError(int status, const QByteArray &body)
    : APIError(defaultCode(status), defaultMessage(status), status)
{
    const auto envelope = Envelope::read(body);
    if (!envelope || !envelope->detail)
        return;
    const Detail &detail = *envelope->detail;
    if (detail.code)
        m_code = *detail.code;
    // A sentence that shows nothing (blanks, invisible format or control
    // characters) would show a failure with nothing to read (or, where an
    // empty error means none, no failure at all): the status's sentence stays.
    const std::optional<QString> &text = detail.message ? detail.message : detail.plain;
    if (!text || showsNothing(*text))
        return;
    m_message = *text;
    // what() returns a pointer into m_what, so the bytes must be renewed whenever the message
    // changes.
    m_what = m_message.toUtf8();
}

QString APIError::defaultCode(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("AUTH_REQUIRED");
    case 403:
        return QStringLiteral("FORBIDDEN");
    case 404:
        return QStringLiteral("NOT_FOUND");
    case 413:
        return QStringLiteral("FILE_TOO_LARGE");
    case 415:
        return QStringLiteral("UNSUPPORTED_MEDIA");
    case 422:
        return QStringLiteral("VALIDATION_ERROR");
    case 429:
        return QStringLiteral("RATE_LIMITED");
    // A status without its own case ends here, so 500 and 409 both give "SERVER_ERROR".
    default:
        return QStringLiteral("SERVER_ERROR");
    }
}

QString APIError::defaultMessage(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("Please sign in to continue.");
    case 403:
        return QStringLiteral("You don't have access to that.");
    case 404:
        return QStringLiteral("We couldn't find that.");
    case 413:
        return QStringLiteral("That file is larger than your plan allows.");
    case 415:
        return QStringLiteral("That file type isn't supported. Try MP3, M4A, WAV, or MP4.");
    case 422:
        return QStringLiteral("Something about that request wasn't right.");
    case 429:
        return QStringLiteral("Too many requests. Give it a moment.");
    default:
        return QStringLiteral("Something went wrong. Please try again.");
    }
}

APIError APIError::network()
{
    return APIError(QStringLiteral("NETWORK_ERROR"),
        QStringLiteral("Couldn't reach the server. Check your connection and try again."));
}

APIError APIError::decoding()
{
    return APIError(
        QStringLiteral("DECODING_ERROR"), QStringLiteral("We received an unexpected response from the server."));
}

APIError APIError::badURL()
{
    return APIError(QStringLiteral("BAD_URL"), QStringLiteral("Invalid request URL."));
}

APIError APIError::tooLarge()
{
    return APIError(QStringLiteral("ANSWER_TOO_LARGE"), QStringLiteral("This is too large to show."));
}

QString APIError::messageOf(const std::exception_ptr &failure, const QString &fallback)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so the empty case is settled first.
    if (!failure)
        return fallback;
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        // A service that names an error without a sentence still gets one shown.
        return showsNothing(error.message()) ? fallback : error.message();
    } catch (...) {
        return fallback;
    }
}

bool APIError::isAuthRequired() const
{
    // The body may have replaced the default code, so the status is tested too: a 401 with the
    // code "EXPIRED" still counts. An error without a status compares unequal to 401.
    return m_code == QLatin1StringView("AUTH_REQUIRED") || m_httpStatus == 401;
}

} // namespace quillet
