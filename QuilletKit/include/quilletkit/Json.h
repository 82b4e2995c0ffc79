#pragma once

// Strict JSON coding shared by every record of the service.
//
// Reading: a required member that is absent, null or of the wrong type fails;
// an optional member is none when absent or null and fails on a wrong type;
// unknown keys are ignored; one bad element fails the whole list. Integers
// accept only integral numbers in range; strings, numbers and booleans are
// never converted into each other. Failures name the key path, never a value.
//
// Writing: optional members that hold nothing are left out (never null), an
// element of a list or map that holds nothing is written as null, and a double
// that is not finite fails the whole write.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "quilletkit/Dates.h"

namespace quilletkit::json {

/// A location inside a JSON document, built on the stack while decoding and
/// rendered ("items[2].title") only when something fails.
class Path
{
public:
    Path() = default;
    [[nodiscard]] Path key(QStringView name) const { return Path(this, name, -1); }
    [[nodiscard]] Path index(qsizetype i) const { return Path(this, {}, i); }
    /// "items[2].title"; the empty string for the document itself.
    [[nodiscard]] QString toString() const;

private:
    Path(const Path *parent, QStringView name, qsizetype index)
        : m_parent(parent)
        , m_key(name)
        , m_index(index)
    { }
    const Path *m_parent = nullptr;
    QStringView m_key;
    qsizetype m_index = -1;
};

/// An answer that does not have the shape its record expects.
class DecodeError : public std::runtime_error
{
public:
    DecodeError(QString path, QString reason);
    /// Where it failed ("items[2].title"), empty for the whole document.
    [[nodiscard]] const QString &path() const { return m_path; }
    /// What was wrong ("expected a string").
    [[nodiscard]] const QString &reason() const { return m_reason; }
    /// "items[2].title: expected a string", or the reason alone at the top.
    [[nodiscard]] QString describe() const;

private:
    QString m_path;
    QString m_reason;
};

/// A value that cannot be written (a double that is not finite).
class EncodeError : public std::runtime_error
{
public:
    explicit EncodeError(QString path);
    [[nodiscard]] const QString &path() const { return m_path; }

private:
    QString m_path;
};

/// Parses JSON text of any top-level value (object, array, string, number,
/// boolean or null). Throws DecodeError when the text is not JSON.
[[nodiscard]] QJsonValue parse(const QByteArray &bytes);
/// Serialises an object or array compactly.
[[nodiscard]] QByteArray serialize(const QJsonValue &value);

[[noreturn]] void fail(const Path &path, const QString &reason);

template <typename T, typename = void>
struct Codec; // decode(const QJsonValue &, const Path &) -> T, encode(const T &, const Path &) -> QJsonValue

/// Decodes `value` as a T, throwing DecodeError on any mismatch.
template <typename T> [[nodiscard]] T decode(const QJsonValue &value, const Path &path = {})
{
    return Codec<T>::decode(value, path);
}

/// Encodes `value`, throwing EncodeError for a double that is not finite.
template <typename T> [[nodiscard]] QJsonValue encode(const T &value, const Path &path = {})
{
    return Codec<T>::encode(value, path);
}

/// Decodes a whole answer body as a T.
template <typename T> [[nodiscard]] T decodeBytes(const QByteArray &bytes)
{
    return decode<T>(parse(bytes));
}

/// Reads the members of one JSON object.
class Object
{
public:
    /// Throws DecodeError when `value` is not an object.
    Object(const QJsonValue &value, const Path &path);

    template <typename T> [[nodiscard]] T required(QStringView key) const
    {
        const Path at = m_path.key(key);
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            fail(at, QStringLiteral("missing required member"));
        if (v.isNull())
            fail(at, QStringLiteral("required member is null"));
        return Codec<T>::decode(v, at);
    }

    template <typename T> [[nodiscard]] std::optional<T> optional(QStringView key) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return Codec<T>::decode(v, m_path.key(key));
    }

    /// An optional member that takes `fallback` when absent or null.
    template <typename T> [[nodiscard]] T value(QStringView key, T fallback) const
    {
        auto v = optional<T>(key);
        return v ? std::move(*v) : std::move(fallback);
    }

    [[nodiscard]] bool contains(QStringView key) const { return m_object.contains(key); }
    [[nodiscard]] QJsonValue raw(QStringView key) const { return m_object.value(key); }
    [[nodiscard]] const QJsonObject &object() const { return m_object; }
    [[nodiscard]] const Path &path() const { return m_path; }

private:
    QJsonObject m_object;
    Path m_path;
};

/// Builds one JSON object for a request body.
class Writer
{
public:
    template <typename T> Writer &set(QStringView key, const T &value)
    {
        m_object.insert(key, Codec<T>::encode(value, Path().key(key)));
        return *this;
    }

    /// Left out entirely when `value` holds nothing.
    template <typename T> Writer &set(QStringView key, const std::optional<T> &value)
    {
        if (value)
            set(key, *value);
        return *this;
    }

    [[nodiscard]] QJsonObject take() { return std::move(m_object); }

private:
    QJsonObject m_object;
};

// ---- primitives -------------------------------------------------------------

template <> struct Codec<QString>
{
    static QString decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isString())
            fail(p, QStringLiteral("expected a string"));
        return v.toString();
    }
    static QJsonValue encode(const QString &v, const Path &) { return v; }
};

template <> struct Codec<bool>
{
    static bool decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isBool())
            fail(p, QStringLiteral("expected a boolean"));
        return v.toBool();
    }
    static QJsonValue encode(bool v, const Path &) { return v; }
};

template <> struct Codec<double>
{
    static double decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isDouble())
            fail(p, QStringLiteral("expected a number"));
        return v.toDouble();
    }
    static QJsonValue encode(double v, const Path &p)
    {
        if (!std::isfinite(v))
            throw EncodeError(p.toString());
        return v;
    }
};

/// Integral numbers only, within the range of the integer type.
template <typename T> struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static T decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isDouble())
            fail(p, QStringLiteral("expected an integer"));
        // toInteger() answers the fallback unless the number is integral and
        // fits in 64 bits; two different fallbacks tell the cases apart.
        const qint64 a = v.toInteger(0);
        if (a != v.toInteger(1))
            fail(p, QStringLiteral("expected an integer"));
        if (a < qint64(std::numeric_limits<T>::min()) || a > qint64(std::numeric_limits<T>::max()))
            fail(p, QStringLiteral("integer out of range"));
        return T(a);
    }
    static QJsonValue encode(T v, const Path &) { return qint64(v); }
};

/// Any JSON value, passed through unchanged.
template <> struct Codec<QJsonValue>
{
    static QJsonValue decode(const QJsonValue &v, const Path &) { return v; }
    static QJsonValue encode(const QJsonValue &v, const Path &) { return v; }
};

template <> struct Codec<QJsonObject>
{
    static QJsonObject decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isObject())
            fail(p, QStringLiteral("expected an object"));
        return v.toObject();
    }
    static QJsonValue encode(const QJsonObject &v, const Path &) { return v; }
};

/// A service timestamp, read with parseISO8601Date and written as the seconds
/// since 1 January 2001 UTC.
template <> struct Codec<QDateTime>
{
    static QDateTime decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isString())
            fail(p, QStringLiteral("expected a date string"));
        auto date = parseISO8601Date(v.toString());
        if (!date)
            fail(p, QStringLiteral("expected an ISO 8601 date"));
        return *date;
    }
    static QJsonValue encode(const QDateTime &v, const Path &)
    {
        // Seconds since 1 January 2001 UTC, the reference date of the wire format.
        static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        return double(v.toMSecsSinceEpoch() - reference) / 1000.0;
    }
};

/// Appends the elements `from` to `to` of `array` (at `p`), decoded as T, to `out`.
template <typename T>
void decodeElements(const QJsonArray &array, const Path &p, qsizetype from, qsizetype to, QList<T> &out)
{
    for (qsizetype i = from; i < to; ++i) {
        const QJsonValue element = array.at(i);
        if (element.isNull())
            fail(p.index(i), QStringLiteral("element is null"));
        out.append(Codec<T>::decode(element, p.index(i)));
    }
}

template <typename T> struct Codec<QList<T>>
{
    static QList<T> decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isArray())
            fail(p, QStringLiteral("expected an array"));
        const QJsonArray array = v.toArray();
        QList<T> out;
        out.reserve(array.size());
        decodeElements(array, p, 0, array.size(), out);
        return out;
    }
    static QJsonValue encode(const QList<T> &v, const Path &p)
    {
        QJsonArray array;
        for (qsizetype i = 0; i < v.size(); ++i)
            array.append(Codec<T>::encode(v.at(i), p.index(i)));
        return array;
    }
};

template <typename T> struct Codec<QMap<QString, T>>
{
    static QMap<QString, T> decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isObject())
            fail(p, QStringLiteral("expected an object"));
        const QJsonObject object = v.toObject();
        QMap<QString, T> out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            out.insert(key, Codec<T>::decode(it.value(), p.key(key)));
        }
        return out;
    }
    static QJsonValue encode(const QMap<QString, T> &v, const Path &p)
    {
        QJsonObject object;
        for (auto it = v.begin(); it != v.end(); ++it)
            object.insert(it.key(), Codec<T>::encode(it.value(), p.key(it.key())));
        return object;
    }
};

/// A list or map element that may itself be null ("[1, null]").
template <typename T> struct Codec<std::optional<T>>
{
    static std::optional<T> decode(const QJsonValue &v, const Path &p)
    {
        if (v.isNull())
            return std::nullopt;
        return Codec<T>::decode(v, p);
    }
    static QJsonValue encode(const std::optional<T> &v, const Path &p)
    {
        return v ? Codec<T>::encode(*v, p) : QJsonValue(QJsonValue::Null);
    }
};

// Records: a type with `static T fromJson(const Object &)` can be read, one
// with `QJsonObject toJson() const` (which may throw EncodeError) written.
template <typename T>
concept Decodable = requires(const Object &o)
{
    {
        T::fromJson(o)
        } -> std::same_as<T>;
};
template <typename T>
concept Encodable = requires(const T &t)
{
    {
        t.toJson()
        } -> std::convertible_to<QJsonValue>;
};

template <typename T> struct Codec<T, std::enable_if_t<Decodable<T> || Encodable<T>>>
{
    static T decode(const QJsonValue &v, const Path &p) requires Decodable<T> { return T::fromJson(Object(v, p)); }
    static QJsonValue encode(const T &v, const Path &) requires Encodable<T> { return v.toJson(); }
};

} // namespace quilletkit::json
