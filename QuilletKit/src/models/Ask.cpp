/*
 * Converts questions, answers and question threads to and from JSON, and gives a citation a text
 * id and a hash. A Citation is the shared building block: it is listed in a single AskResponse and
 * in each AskThreadMessage. Messages in turn are listed in AskThreadDetail and paired in
 * AskThreadMessageResponse, so a changed key in a small record reaches the larger ones that hold
 * it. Timestamps are read through records::requiredDate and the other fields straight from the
 * json::Object.
 */
#include "quilletkit/models/Ask.h"

#include "models/RecordSupport.h"
#include "quilletkit/NumberText.h"

namespace quilletkit {

AskRequest AskRequest::fromJson(const json::Object &o)
{
    return AskRequest {o.required<QString>(u"question")};
}

QJsonObject AskRequest::toJson() const
{
    return json::Writer().set(u"question", question).take();
}

QString Citation::id() const
{
    // Built from the place cited, not from the snippet or title. Recording r1 from 12 to 15.5
    // gives r1-12.0-15.5, since shortestDoubleText adds .0 to a whole number. Two citations of the
    // same span share an id even when their snippets differ, and a change in that number format
    // would change the ids.
    return recordingId + u'-' + shortestDoubleText(startTime) + u'-' + shortestDoubleText(endTime);
}

Citation Citation::fromJson(const json::Object &o)
{
    // Members are set by name, so unlike the braced records this one does not depend on the order
    // in which they are declared.
    Citation c;
    c.snippet = o.required<QString>(u"snippet");
    c.recordingId = o.required<QString>(u"recording_id");
    c.recordingTitle = o.required<QString>(u"recording_title");
    c.startTime = o.required<double>(u"start_time");
    c.endTime = o.required<double>(u"end_time");
    return c;
}

QJsonObject Citation::toJson() const
{
    return json::Writer()
        .set(u"snippet", snippet)
        .set(u"recording_id", recordingId)
        .set(u"recording_title", recordingTitle)
        .set(u"start_time", startTime)
        .set(u"end_time", endTime)
        .take();
}

size_t qHash(const Citation &c, size_t seed)
{
    // Covers the title and snippet too, which id() leaves out, so citations with the same id can
    // hash differently. Equality has to compare at least these five fields for equal citations to
    // hash alike.
    return records::hashAll(seed, c.recordingId, c.recordingTitle, c.startTime, c.endTime, c.snippet);
}

AskResponse AskResponse::fromJson(const json::Object &o)
{
    return AskResponse {
        o.required<QString>(u"answer"), o.required<bool>(u"found"), o.required<QList<Citation>>(u"citations")};
}

QJsonObject AskResponse::toJson() const
{
    return json::Writer().set(u"answer", answer).set(u"found", found).set(u"citations", citations).take();
}

AskThread AskThread::fromJson(const json::Object &o)
{
    AskThread t;
    t.id = o.required<QString>(u"id");
    // A thread may come without a title, while AskThreadRename requires one.
    t.title = o.optional<QString>(u"title");
    t.orgId = o.optional<QString>(u"org_id");
    t.createdAt = records::requiredDate(o, u"created_at");
    t.updatedAt = records::requiredDate(o, u"updated_at");
    return t;
}

QJsonObject AskThread::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"title", title)
        .set(u"org_id", orgId)
        .set(u"created_at", createdAt)
        .set(u"updated_at", updatedAt)
        .take();
}

AskThreadMessage AskThreadMessage::fromJson(const json::Object &o)
{
    AskThreadMessage m;
    m.id = o.required<QString>(u"id");
    m.role = o.required<QString>(u"role");
    m.text = o.required<QString>(u"text");
    m.citations = o.required<QList<Citation>>(u"citations");
    // Optional here but required in AskResponse, so code that handles both has to allow for a
    // message that does not say whether an answer was found.
    m.found = o.optional<bool>(u"found");
    m.createdAt = records::requiredDate(o, u"created_at");
    return m;
}

QJsonObject AskThreadMessage::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"role", role)
        .set(u"text", text)
        .set(u"citations", citations)
        .set(u"found", found)
        .set(u"created_at", createdAt)
        .take();
}

AskThreadDetail AskThreadDetail::fromJson(const json::Object &o)
{
    // Reads the same five fields as AskThread and adds the messages. The two are filled
    // separately, so a field added to threads has to be added in both places.
    AskThreadDetail d;
    d.id = o.required<QString>(u"id");
    d.title = o.optional<QString>(u"title");
    d.messages = o.required<QList<AskThreadMessage>>(u"messages");
    d.orgId = o.optional<QString>(u"org_id");
    d.createdAt = records::requiredDate(o, u"created_at");
    d.updatedAt = records::requiredDate(o, u"updated_at");
    return d;
}

QJsonObject AskThreadDetail::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"title", title)
        .set(u"messages", messages)
        .set(u"org_id", orgId)
        .set(u"created_at", createdAt)
        .set(u"updated_at", updatedAt)
        .take();
}

AskThreadMessageResponse AskThreadMessageResponse::fromJson(const json::Object &o)
{
    // One exchange comes back as three required parts: the thread, the question as a message and
    // the reply as a message. The two messages have the same type, so the keys alone tell them
    // apart.
    AskThreadMessageResponse r;
    r.thread = o.required<AskThread>(u"thread");
    r.userMessage = o.required<AskThreadMessage>(u"user_message");
    r.assistantMessage = o.required<AskThreadMessage>(u"assistant_message");
    return r;
}

QJsonObject AskThreadMessageResponse::toJson() const
{
    return json::Writer()
        .set(u"thread", thread)
        .set(u"user_message", userMessage)
        .set(u"assistant_message", assistantMessage)
        .take();
}

AskThreadCreate AskThreadCreate::fromJson(const json::Object &o)
{
    // org_id is the one field of this request and it is optional, so a thread can be asked for
    // without naming one.
    return AskThreadCreate {o.optional<QString>(u"org_id")};
}

QJsonObject AskThreadCreate::toJson() const
{
    return json::Writer().set(u"org_id", orgId).take();
}

AskThreadRename AskThreadRename::fromJson(const json::Object &o)
{
    return AskThreadRename {o.required<QString>(u"title")};
}

QJsonObject AskThreadRename::toJson() const
{
    return json::Writer().set(u"title", title).take();
}

AskThreadMessageCreate AskThreadMessageCreate::fromJson(const json::Object &o)
{
    // Uses the same question key as AskRequest, but the two are separate types and a change to one
    // does not carry over.
    return AskThreadMessageCreate {o.required<QString>(u"question")};
}

QJsonObject AskThreadMessageCreate::toJson() const
{
    return json::Writer().set(u"question", question).take();
}

AudioURLResponse AudioURLResponse::fromJson(const json::Object &o)
{
    // The address is kept as the text received; it is not parsed or checked at this point.
    return AudioURLResponse {o.required<QString>(u"url")};
}

QJsonObject AudioURLResponse::toJson() const
{
    return json::Writer().set(u"url", url).take();
}

} // namespace quilletkit
