/*
 * Converts folders, comments, note templates and direct messages between C++ records and the
 * service's JSON. A record's fromJson pulls its members out of a json::Object, and its toJson
 * writes them back through json::Writer under the same snake_case keys, so a key renamed on one
 * side must be renamed on the other. TemplateOut and Template share one pair of helpers.
 * TemplateValue is the lenient part: content of an unexpected shape becomes empty text, whereas a
 * creation date that is missing, null or unreadable fails the decode.
 */
#include "quilletkit/models/Collaboration.h"

#include <QJsonArray>

#include "models/RecordSupport.h"

namespace quilletkit {

FolderOut FolderOut::fromJson(const json::Object &o)
{
    // The brace list is positional. The id and the name are both strings, so swapping them would
    // still compile and silently mix up the two values.
    return FolderOut {o.required<QString>(u"id"), o.required<QString>(u"name"), o.optional<QString>(u"color"),
        o.required<qint64>(u"recording_count")};
}

QJsonObject FolderOut::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"name", name)
        .set(u"color", color)
        .set(u"recording_count", recordingCount)
        .take();
}

RecordingComment RecordingComment::fromJson(const json::Object &o)
{
    RecordingComment c;
    c.id = o.required<QString>(u"id");
    c.body = o.required<QString>(u"body");
    c.recordingId = o.required<QString>(u"recording_id");
    c.userId = o.required<QString>(u"user_id");
    c.authorName = o.optional<QString>(u"author_name");
    c.createdAt = records::requiredDate(o, u"created_at");
    return c;
}

QJsonObject RecordingComment::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"body", body)
        .set(u"recording_id", recordingId)
        .set(u"user_id", userId)
        .set(u"author_name", authorName)
        .set(u"created_at", createdAt)
        .take();
}

CommentCreate CommentCreate::fromJson(const json::Object &o)
{
    return CommentCreate {o.required<QString>(u"body")};
}

QJsonObject CommentCreate::toJson() const
{
    return json::Writer().set(u"body", body).take();
}

namespace {
// Works for a default-constructible T with accessible id, label, sections and useCase members. A
// member added to just one of the two template types cannot be read here without breaking the
// other instantiation.
template <typename T> T templateFromJson(const json::Object &o)
{
    T t;
    t.id = o.required<QString>(u"id");
    t.label = o.required<QString>(u"label");
    t.sections = o.required<QList<QString>>(u"sections");
    t.useCase = o.required<QString>(u"use_case");
    return t;
}

template <typename T> QJsonObject templateToJson(const T &t)
{
    return json::Writer()
        .set(u"id", t.id)
        .set(u"label", t.label)
        .set(u"sections", QList<QString>(t.sections))
        .set(u"use_case", t.useCase)
        .take();
}
} // namespace

TemplateOut TemplateOut::fromJson(const json::Object &o)
{
    return templateFromJson<TemplateOut>(o);
}

QJsonObject TemplateOut::toJson() const
{
    return templateToJson(*this);
}

Template Template::fromJson(const json::Object &o)
{
    return templateFromJson<Template>(o);
}

QJsonObject Template::toJson() const
{
    return templateToJson(*this);
}

// Sections are hashed by count and then in order, so moving a section changes the hash. The
// explicit QList<QString> makes sure the list overload of hashOne is the one chosen.
size_t qHash(const Template &t, size_t seed)
{
    return records::hashAll(seed, t.id, t.useCase, t.label, QList<QString>(t.sections));
}

// Flattens either kind to display text: an array of "Ship" and "Test" gives two lines. Since
// value(0) returns an empty string for an empty list, a string value without an item is no error.
QString TemplateValue::text() const
{
    return m_kind == Kind::string ? m_items.value(0) : m_items.join(u'\n');
}

TemplateValue TemplateValue::decode(const QJsonValue &value)
{
    if (value.isString())
        return fromString(value.toString());
    if (value.isArray()) {
        QStringList items;
        // The const copy makes the range-for use const iterators, which give plain values and do
        // not detach the array.
        const QJsonArray array = value.toArray();
        for (const QJsonValue &item : array) {
            // One item that is not a string discards the whole list, including items already
            // collected: ["a", 3] decodes to empty text, not to a list holding "a". An empty array
            // skips the loop and stays an array.
            if (!item.isString())
                return fromString(QString());
            items.append(item.toString());
        }
        return fromArray(items);
    }
    // A section the generator could not fill reads as empty text rather than
    // failing the whole note.
    return fromString(QString());
}

// Keeps the kind that decode chose, so a one-item array goes back out as an array and not as a
// bare string. Input that decode replaced with empty text is written as a string; its original
// shape is gone.
QJsonValue TemplateValue::encode() const
{
    if (m_kind == Kind::string)
        return m_items.value(0);
    return QJsonArray::fromStringList(m_items);
}

TemplateGenerateResponse TemplateGenerateResponse::fromJson(const json::Object &o)
{
    // QMap orders its entries by key, so the order in which the service sent the sections is not
    // kept: "Summary" then "Actions" iterates as "Actions" first.
    return TemplateGenerateResponse {
        o.required<QString>(u"template_id"), o.required<QMap<QString, TemplateValue>>(u"output")};
}

QJsonObject TemplateGenerateResponse::toJson() const
{
    return json::Writer().set(u"template_id", templateId).set(u"output", output).take();
}

DmMessage DmMessage::fromJson(const json::Object &o)
{
    DmMessage m;
    m.id = o.required<QString>(u"id");
    m.body = o.required<QString>(u"body");
    m.threadId = o.required<QString>(u"thread_id");
    m.senderId = o.required<QString>(u"sender_id");
    m.senderName = o.optional<QString>(u"sender_name");
    m.recordingRefId = o.optional<QString>(u"recording_ref_id");
    m.createdAt = records::requiredDate(o, u"created_at");
    return m;
}

QJsonObject DmMessage::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"body", body)
        .set(u"thread_id", threadId)
        .set(u"sender_id", senderId)
        .set(u"sender_name", senderName)
        .set(u"recording_ref_id", recordingRefId)
        .set(u"created_at", createdAt)
        .take();
}

DmThread DmThread::fromJson(const json::Object &o)
{
    DmThread t;
    t.id = o.required<QString>(u"id");
    t.orgId = o.required<QString>(u"org_id");
    t.participantIds = o.required<QList<QString>>(u"participant_ids");
    // The mapped type is itself optional, so a key can be present without a name; readers have to
    // check the value as well as the key.
    t.participantNames = o.required<QMap<QString, std::optional<QString>>>(u"participant_names");
    t.lastMessage = o.optional<DmMessage>(u"last_message");
    t.createdAt = records::requiredDate(o, u"created_at");
    return t;
}

QJsonObject DmThread::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"org_id", orgId)
        .set(u"participant_ids", QList<QString>(participantIds))
        .set(u"participant_names", participantNames)
        .set(u"last_message", lastMessage)
        .set(u"created_at", createdAt)
        .take();
}

DmMessageCreate DmMessageCreate::fromJson(const json::Object &o)
{
    return DmMessageCreate {o.required<QString>(u"body"), o.optional<QString>(u"recording_ref_id")};
}

QJsonObject DmMessageCreate::toJson() const
{
    return json::Writer().set(u"body", body).set(u"recording_ref_id", recordingRefId).take();
}

DmThreadCreate DmThreadCreate::fromJson(const json::Object &o)
{
    return DmThreadCreate {o.required<QString>(u"org_id"), o.required<QString>(u"participant_id")};
}

QJsonObject DmThreadCreate::toJson() const
{
    return json::Writer().set(u"org_id", orgId).set(u"participant_id", participantId).take();
}

} // namespace quilletkit
