#include "models/RecordSupport.h"

#include "quilletkit/Dates.h"

namespace quilletkit::records {

QDateTime readDate(const QJsonValue &value, const json::Path &path)
{
    if (!value.isString())
        json::fail(path, QStringLiteral("expected a date string"));
    const QString text = value.toString();
    auto date = parseISO8601Date(text);
    // The one decoding text that carries the value: the caller must be able to
    // see which date form the service sent.
    if (!date)
        json::fail(path, QStringLiteral("Unrecognized date format: ") + text);
    return *date;
}

QDateTime requiredDate(const json::Object &object, QStringView key)
{
    const json::Path at = object.path().key(key);
    const QJsonValue v = object.raw(key);
    if (v.isUndefined())
        json::fail(at, QStringLiteral("missing required member"));
    if (v.isNull())
        json::fail(at, QStringLiteral("required member is null"));
    return readDate(v, at);
}

std::optional<QDateTime> optionalDate(const json::Object &object, QStringView key)
{
    const QJsonValue v = object.raw(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return readDate(v, object.path().key(key));
}

} // namespace quilletkit::records
