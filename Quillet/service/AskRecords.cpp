/*
 * Maps questions, answers, citations and saved threads to and from the JSON of the service. The
 * members shared by a listed and a fetched thread go through one pair of templates, readThread and
 * writeThread, and AskThreadDetail adds its messages on top. Answers and messages nest citations,
 * and the reply to a question inside a thread nests two messages and the thread. The request
 * bodies at the end are only written.
 */
#include "service/AskRecords.h"

#include "quilletkit/NumberText.h"

namespace quillet {

namespace {
// The members a listed thread and a fetched thread have in common.
template <typename Thread> void readThread(const json::Object &o, Thread &t)
{
    // Works for any type with these five members under these names; AskThread and AskThreadDetail
    // share no base class, so renaming a member in one of them breaks the build here.
    t.id = o.required<QString>(u"id");
    t.title = o.optional<QString>(u"title");
    t.orgId = o.optional<QString>(u"org_id");
    t.createdAt = o.required<QDateTime>(u"created_at");
    t.updatedAt = o.required<QDateTime>(u"updated_at");
}

// Hands back the Writer before take(), so that a caller can add members of its own: AskThread
// finishes it at once, AskThreadDetail sets its messages first.
template <typename Thread> json::Writer writeThread(const Thread &t)
{
    json::Writer w;
    w.set(u"id", t.id)
        .set(u"title", t.title)
        .set(u"org_id", t.orgId)
        .set(u"created_at", t.createdAt)
        .set(u"updated_at", t.updatedAt);
    return w;
}
} // namespace

QString Citation::id() const
{
    // End time and snippet take no part: two citations of one recording with the same start share
    // an id even if == tells them apart.
    return recordingId + u'-' + quilletkit::shortestDoubleText(startTime);
}

Citation Citation::fromJson(const json::Object &o)
{
    Citation c;
    c.recordingId = o.required<QString>(u"recording_id");
    c.recordingTitle = o.required<QString>(u"recording_title");
    c.startTime = o.required<double>(u"start_time");
    c.endTime = o.required<double>(u"end_time");
    c.snippet = o.required<QString>(u"snippet");
    return c;
}

QJsonObject Citation::toJson() const
{
    return json::Writer()
        .set(u"recording_id", recordingId)
        .set(u"recording_title", recordingTitle)
        .set(u"start_time", startTime)
        .set(u"end_time", endTime)
        .set(u"snippet", snippet)
        .take();
}

size_t qHash(const Citation &c, size_t seed) noexcept
{
    // Hashes the five stored members that == compares; id() is derived from two of them and would
    // add nothing.
    return hashMembers(seed, c.recordingId, c.recordingTitle, c.startTime, c.endTime, c.snippet);
}

AskResponse AskResponse::fromJson(const json::Object &o)
{
    AskResponse a;
    a.answer = o.required<QString>(u"answer");
    a.found = o.required<bool>(u"found");
    // The list is required whatever found says, so an answer that found nothing is still expected
    // to carry a citations member.
    a.citations = o.required<QList<Citation>>(u"citations");
    return a;
}

QJsonObject AskResponse::toJson() const
{
    return json::Writer().set(u"answer", answer).set(u"found", found).set(u"citations", citations).take();
}

AskThread AskThread::fromJson(const json::Object &o)
{
    AskThread t;
    readThread(o, t);
    return t;
}

QJsonObject AskThread::toJson() const
{
    return writeThread(*this).take();
}

size_t qHash(const AskThread &t, size_t seed) noexcept
{
    return hashMembers(seed, t.id, t.title, t.orgId, t.createdAt, t.updatedAt);
}

AskThreadMessage AskThreadMessage::fromJson(const json::Object &o)
{
    AskThreadMessage m;
    m.id = o.required<QString>(u"id");
    m.role = o.required<QString>(u"role");
    m.text = o.required<QString>(u"text");
    m.citations = o.required<QList<Citation>>(u"citations");
    // Optional here, unlike in AskResponse, because a message may also be a question, for which
    // found has no meaning.
    m.found = o.optional<bool>(u"found");
    m.createdAt = o.required<QDateTime>(u"created_at");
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

size_t qHash(const AskThreadMessage &m, size_t seed) noexcept
{
    // Covers the citations as well, so the cost of hashing a message grows with their number,
    // through qHash of Citation.
    return hashMembers(seed, m.id, m.role, m.text, m.citations, m.found, m.createdAt);
}

AskThreadDetail AskThreadDetail::fromJson(const json::Object &o)
{
    AskThreadDetail d;
    // Fills the five shared members; the messages are read separately because a listed thread has
    // none.
    readThread(o, d);
    d.messages = o.required<QList<AskThreadMessage>>(u"messages");
    return d;
}

QJsonObject AskThreadDetail::toJson() const
{
    return writeThread(*this).set(u"messages", messages).take();
}

AskThreadMessageResponse AskThreadMessageResponse::fromJson(const json::Object &o)
{
    // The values follow the order of the struct's members. The first two have the same type, so
    // swapping them would compile and exchange question and answer.
    return {o.required<AskThreadMessage>(u"user_message"), o.required<AskThreadMessage>(u"assistant_message"),
        o.required<AskThread>(u"thread")};
}

QJsonObject AskThreadMessageResponse::toJson() const
{
    return json::Writer()
        .set(u"user_message", userMessage)
        .set(u"assistant_message", assistantMessage)
        .set(u"thread", thread)
        .take();
}

QJsonObject AskBody::toJson() const
{
    return json::Writer().set(u"question", question).take();
}

QJsonObject AskThreadCreateBody::toJson() const
{
    // The member org_id is a std::optional, so a thread can be created without naming a workspace.
    return json::Writer().set(u"org_id", org_id).take();
}

QJsonObject AskThreadRenameBody::toJson() const
{
    return json::Writer().set(u"title", title).take();
}

QJsonObject AskThreadMessageBody::toJson() const
{
    // Writes the same shape as AskBody; the thread is not named in this body, so it has to be
    // given elsewhere in the request.
    return json::Writer().set(u"question", question).take();
}

} // namespace quillet
