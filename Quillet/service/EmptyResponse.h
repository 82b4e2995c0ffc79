#pragma once

#include <quilletkit/Json.h>

namespace quillet {

/// The answer of an operation whose answer carries nothing the caller needs.
/// Reading it accepts any JSON value.
struct EmptyResponse
{
    friend bool operator==(const EmptyResponse &, const EmptyResponse &) = default;
};

} // namespace quillet

template <> struct quilletkit::json::Codec<quillet::EmptyResponse>
{
    static quillet::EmptyResponse decode(const QJsonValue &, const Path &) { return {}; }
    static QJsonValue encode(const quillet::EmptyResponse &, const Path &) { return QJsonObject(); }
};
