#pragma once

// Shared pieces of the service records' coding: the service's date form and
// hashing that treats an absent optional as its own value.

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

#include "quilletkit/Json.h"

namespace quilletkit::records {

/// Reads a date member; a text that is no service date fails with
/// "Unrecognized date format: " and the text, at the member's path.
QDateTime readDate(const QJsonValue &value, const json::Path &path);
QDateTime requiredDate(const json::Object &object, QStringView key);
std::optional<QDateTime> optionalDate(const json::Object &object, QStringView key);

template <typename T> size_t hashOne(const T &value, size_t seed)
{
    using ::qHash;
    return qHash(value, seed);
}

template <typename T> size_t hashOne(const std::optional<T> &value, size_t seed)
{
    // Absent and present hash apart; present hashes like the value itself.
    return value ? hashOne(*value, seed) : ::qHash(quint8(0xA5), seed);
}

template <typename T> size_t hashOne(const QList<T> &values, size_t seed)
{
    size_t h = ::qHash(values.size(), seed);
    for (const T &v : values)
        h = QtPrivate::QHashCombine()(h, hashOne(v, seed));
    return h;
}

template <typename... T> size_t hashAll(size_t seed, const T &...values)
{
    size_t h = seed;
    QtPrivate::QHashCombine combine;
    ((h = combine(h, hashOne(values, seed))), ...);
    return h;
}

} // namespace quilletkit::records
