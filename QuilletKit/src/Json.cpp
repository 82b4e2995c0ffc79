/*
 * Moves between JSON bytes and QJsonValue, and reports bad data together with the place it was
 * found. parse and serialize handle a bare scalar as well as an object or array by way of a
 * one-element array. A Path links each place in the value to its parent, and fail turns that chain
 * into text for the DecodeError it throws.
 */
#include "quilletkit/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quilletkit::json {

QString Path::toString() const
{
    // Collect the chain from the leaf up, then write it root first.
    QVarLengthArray<const Path *, 16> chain;
    // Stops at a root with no parent, key or index, so such a root adds nothing and its own text
    // is empty. Key items, index 2 and key title give items[2].title. The walk follows plain
    // pointers, so a parent has to outlive its children.
    for (const Path *p = this; p && (p->m_parent || !p->m_key.isEmpty() || p->m_index >= 0); p = p->m_parent)
        chain.append(p);
    QString out;
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        const Path *p = *it;
        if (p->m_index >= 0) {
            out += QLatin1Char('[') + QString::number(p->m_index) + QLatin1Char(']');
        } else {
            if (!out.isEmpty())
                out += u'.';
            out += p->m_key;
        }
    }
    return out;
}

DecodeError::DecodeError(QString path, QString reason)
    : std::runtime_error("JSON decoding failed")
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{ }

QString DecodeError::describe() const
{
    return m_path.isEmpty() ? m_reason : m_path + QStringLiteral(": ") + m_reason;
}

EncodeError::EncodeError(QString path)
    : std::runtime_error("JSON encoding failed: a number is not finite")
    , m_path(std::move(path))
{ }

void fail(const Path &path, const QString &reason)
{
    throw DecodeError(path.toString(), reason);
}

QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error {};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (doc.isObject())
            return doc.object();
        if (doc.isArray())
            return doc.array();
    }
    // QJsonDocument only holds an object or an array; a bare scalar ("null",
    // "\"text\"", "3") is read as the one element of an array around it.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    doc = QJsonDocument::fromJson(wrapped, &error);
    // The count matters: empty input becomes [] with size 0 and 1,2 becomes [1,2] with size 2, and
    // both are refused.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw DecodeError(QString(), QStringLiteral("the answer is not valid JSON"));
    return doc.array().at(0);
}

QByteArray serialize(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Scalars: serialise inside an array and strip the brackets.
    QByteArray text = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    // The value 3 is written as [3], three bytes long, and mid(1, 1) leaves 3.
    return text.mid(1, text.size() - 2);
}

Object::Object(const QJsonValue &value, const Path &path)
    : m_path(path)
{
    // fail throws, so the toObject below is not reached for another type, which it would turn into
    // an empty object.
    if (!value.isObject())
        fail(path, QStringLiteral("expected an object"));
    m_object = value.toObject();
}

} // namespace quilletkit::json
