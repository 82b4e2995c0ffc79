/*
 * Converts direct messages and their threads between JSON and value records, and picks the title a
 * thread is shown under. Reading and writing use the same keys, so a field added to one direction
 * needs its twin in the other. A thread carries its last message as a nested record, so a change
 * to the message's JSON form also reaches threads. The two request bodies are only written, never
 * read.
 */
#include "service/MessageRecords.h"

namespace quillet {

DmMessage DmMessage::fromJson(const json::Object &o)
{
    DmMessage m;
    m.id = o.required<QString>(u"id");
    m.threadId = o.required<QString>(u"thread_id");
    m.senderId = o.required<QString>(u"sender_id");
    m.senderName = o.optional<QString>(u"sender_name");
    m.body = o.required<QString>(u"body");
    m.recordingRefId = o.optional<QString>(u"recording_ref_id");
    m.createdAt = o.required<QDateTime>(u"created_at");
    return m;
}

QJsonObject DmMessage::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"thread_id", threadId)
        .set(u"sender_id", senderId)
        .set(u"sender_name", senderName)
        .set(u"body", body)
        .set(u"recording_ref_id", recordingRefId)
        .set(u"created_at", createdAt)
        .take();
}

// Covers the same seven fields the defaulted operator== compares, so equal messages hash alike; a
// field left out of the comparison must stay out of here too.
size_t qHash(const DmMessage &m, size_t seed) noexcept
{
    return hashMembers(seed, m.id, m.threadId, m.senderId, m.senderName, m.body, m.recordingRefId, m.createdAt);
}

QString DmThread::displayName(const QString &currentUserId) const
{
    // Only the first other participant is looked up: a later one with a
    // name must not stand in for an unnamed first.
    for (const QString &participant : participantIds) {
        if (participant == currentUserId)
            continue;
        const auto it = participantNames.constFind(participant);
        // The end check must come first, as a missing entry cannot be dereferenced. The second
        // test asks whether a name is held, not whether it has text: a present but empty name is
        // returned as it is.
        if (it != participantNames.cend() && it.value())
            return *it.value();
        // With participants a, b, c and a signed in, an unnamed b ends the search here, even if c
        // has a name.
        break;
    }
    // Also reached when the list is empty or holds only the current user.
    return QStringLiteral("Team member");
}

DmThread DmThread::fromJson(const json::Object &o)
{
    DmThread t;
    t.id = o.required<QString>(u"id");
    t.orgId = o.required<QString>(u"org_id");
    t.participantIds = o.required<QStringList>(u"participant_ids");
    t.participantNames = o.required<QMap<QString, std::optional<QString>>>(u"participant_names");
    t.lastMessage = o.optional<DmMessage>(u"last_message");
    t.createdAt = o.required<QDateTime>(u"created_at");
    return t;
}

QJsonObject DmThread::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"org_id", orgId)
        .set(u"participant_ids", participantIds)
        .set(u"participant_names", participantNames)
        .set(u"last_message", lastMessage)
        .set(u"created_at", createdAt)
        .take();
}

QVariantMap DmThread::qmlParticipantNames() const
{
    QVariantMap out;
    // Nameless participants keep their key, so QML can still tell them from missing ones.
    for (auto it = participantNames.cbegin(); it != participantNames.cend(); ++it)
        out.insert(it.key(), qmlOptional(it.value()));
    return out;
}

size_t qHash(const DmThread &t, size_t seed) noexcept
{
    return hashMembers(seed, t.id, t.orgId, t.participantIds, t.participantNames, t.lastMessage, t.createdAt);
}

QJsonObject DmThreadBody::toJson() const
{
    return json::Writer().set(u"org_id", org_id).set(u"participant_id", participant_id).take();
}

QJsonObject DmMessageBody::toJson() const
{
    return json::Writer().set(u"body", body).set(u"recording_ref_id", recording_ref_id).take();
}

} // namespace quillet
