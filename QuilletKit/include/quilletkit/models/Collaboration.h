#pragma once

// The collaboration records of the service client: folders, comments,
// templates with the notes generated from them, and direct messages.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

#include "quilletkit/Json.h"

namespace quilletkit {

/// A folder of the library. Identity: `id`.
struct FolderOut
{
    QString id;
    QString name;
    std::optional<QString> color;
    qint64 recordingCount = 0;

    static FolderOut fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A comment on a recording. Identity: `id`.
struct RecordingComment
{
    QString id;
    QString recordingId;
    QString userId;
    std::optional<QString> authorName;
    QString body;
    QDateTime createdAt;

    static RecordingComment fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body that adds a comment.
struct CommentCreate
{
    QString body;

    static CommentCreate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A note template as listed by the service. Identity: `id`.
struct TemplateOut
{
    QString id;
    QString useCase;
    QString label;
    QStringList sections;

    static TemplateOut fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A note template with value equality (same members, sections in order).
struct Template
{
    QString id;
    QString useCase;
    QString label;
    QStringList sections;

    static Template fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Template &, const Template &) = default;
};
size_t qHash(const Template &value, size_t seed = 0);

/// The content of one generated section: a bare JSON string or array of strings.
class TemplateValue
{
public:
    enum class Kind { string, array };

    /// The empty string.
    TemplateValue()
        : m_items {QString()}
    { }

    static TemplateValue fromString(QString text) { return TemplateValue(Kind::string, {std::move(text)}); }
    static TemplateValue fromArray(QStringList items) { return TemplateValue(Kind::array, std::move(items)); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The string of a string value; empty for an array.
    [[nodiscard]] QString string() const { return m_kind == Kind::string ? m_items.value(0) : QString(); }
    /// The items of an array value; empty for a string.
    [[nodiscard]] QStringList array() const { return m_kind == Kind::array ? m_items : QStringList(); }
    /// The string, or the array's items joined by line feeds.
    [[nodiscard]] QString text() const;

    /// Never fails: anything but a string or an array of strings reads as the empty string.
    static TemplateValue decode(const QJsonValue &value);
    [[nodiscard]] QJsonValue encode() const;

private:
    TemplateValue(Kind kind, QStringList items)
        : m_kind(kind)
        , m_items(std::move(items))
    { }
    Kind m_kind = Kind::string;
    QStringList m_items;
};

/// The answer of generating notes from a recording with a template.
struct TemplateGenerateResponse
{
    QString templateId;
    QMap<QString, TemplateValue> output;

    static TemplateGenerateResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One direct message. Identity: `id`.
struct DmMessage
{
    QString id;
    QString threadId;
    QString senderId;
    std::optional<QString> senderName;
    QString body;
    std::optional<QString> recordingRefId;
    QDateTime createdAt;

    static DmMessage fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A direct-message thread between members of a workspace. Identity: `id`.
struct DmThread
{
    QString id;
    QString orgId;
    QStringList participantIds;
    /// Display name per participant; none for a participant without a name.
    QMap<QString, std::optional<QString>> participantNames;
    std::optional<DmMessage> lastMessage;
    QDateTime createdAt;

    static DmThread fromJson(const json::Object &o);
    /// Writes a participant without a name as null.
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body that sends a direct message.
struct DmMessageCreate
{
    QString body;
    std::optional<QString> recordingRefId;

    static DmMessageCreate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body that opens a direct-message thread.
struct DmThreadCreate
{
    QString orgId;
    QString participantId;

    static DmThreadCreate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

namespace json {
template <> struct Codec<TemplateValue>
{
    static TemplateValue decode(const QJsonValue &v, const Path &) { return TemplateValue::decode(v); }
    static QJsonValue encode(const TemplateValue &v, const Path &) { return v.encode(); }
};
} // namespace json

} // namespace quilletkit
