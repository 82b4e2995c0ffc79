#pragma once

// Helpers shared by the service records: hashing over members and the way
// optional members appear in QML.

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

#include "quilletkit/Json.h"

namespace quillet {

namespace json = quilletkit::json;

namespace detail {

constexpr size_t combineHash(size_t seed, size_t hash) noexcept
{
    return seed ^ (hash + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

template <typename T> size_t memberHash(const T &value) noexcept
{
    using ::qHash;
    return qHash(value, 0);
}

// 0.0 and -0.0 compare equal, so they must hash alike.
inline size_t memberHash(double value) noexcept
{
    return ::qHash(value == 0.0 ? 0.0 : value, 0);
}

// A presence flag, then the value when there is one.
template <typename T> size_t memberHash(const std::optional<T> &value) noexcept
{
    return value ? combineHash(1, memberHash(*value)) : 0;
}

// The element count, then the elements in order.
template <typename T> size_t memberHash(const QList<T> &list) noexcept
{
    size_t seed = size_t(list.size());
    for (const T &element : list)
        seed = combineHash(seed, memberHash(element));
    return seed;
}

template <typename T> size_t memberHash(const QMap<QString, T> &map) noexcept
{
    size_t seed = size_t(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        seed = combineHash(combineHash(seed, memberHash(it.key())), memberHash(it.value()));
    return seed;
}

} // namespace detail

/// Hash of a record's members, fed in the order given.
template <typename... Members> [[nodiscard]] size_t hashMembers(size_t seed, const Members &...members) noexcept
{
    ((seed = detail::combineHash(seed, detail::memberHash(members))), ...);
    return seed;
}

/// An optional member for QML: the value, or undefined when there is none.
template <typename T> [[nodiscard]] QVariant qmlOptional(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

/// A list of records for QML, each element a gadget value.
template <typename T> [[nodiscard]] QVariantList qmlList(const QList<T> &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const T &element : list)
        out.append(QVariant::fromValue(element));
    return out;
}

} // namespace quillet
