/*
 * Sends questions about one recording or the whole memory, and carries the message threads kept
 * under /dms. An operation turns its arguments into a JSON payload and a path, then hands both to
 * the shared request templates, which send over m_session and decode the answer into the type
 * named in angle brackets. Nothing is remembered here between calls: a thread is held together
 * only by the id the caller passes back in.
 */
#include "service/APIClientRequests.h"

namespace quillet {

namespace json = quilletkit::json;

// ---- ask ------------------------------------------------------------------------

QCoro::Task<AskResponse> APIClient::askRecording(QString recordingId, QString question)
{
    const QJsonValue payload = json::encode(AskBody {question});
    // Only the id goes through segment(), because joinPath appends its parts as they stand: "r1"
    // gives /recordings/r1/ask, while a raw id holding a slash would change the path.
    co_return co_await post<AskResponse>(joinPath(u"/recordings/", segment(recordingId), u"/ask"), payload);
}

QCoro::Task<AskResponse> APIClient::askMemory(QString question)
{
    const QJsonValue payload = json::encode(AskBody {question});
    co_return co_await post<AskResponse>(QStringLiteral("/memory/ask"), payload);
}

QCoro::Task<QList<AskThread>> APIClient::listAskThreads()
{
    co_return co_await get<QList<AskThread>>(QStringLiteral("/memory/threads"));
}

QCoro::Task<AskThread> APIClient::createAskThread(std::optional<QString> orgId)
{
    // A missing orgId goes to the encoder as it is; no default is filled in here.
    const QJsonValue payload = json::encode(AskThreadCreateBody {orgId});
    co_return co_await post<AskThread>(QStringLiteral("/memory/threads"), payload);
}

QCoro::Task<AskThreadDetail> APIClient::getAskThread(QString threadId)
{
    co_return co_await get<AskThreadDetail>(joinPath(u"/memory/threads/", segment(threadId)));
}

QCoro::Task<AskThread> APIClient::renameAskThread(QString threadId, QString title)
{
    const QJsonValue payload = json::encode(AskThreadRenameBody {title});
    co_return co_await patch<AskThread>(joinPath(u"/memory/threads/", segment(threadId)), payload);
}

QCoro::Task<AskThreadMessageResponse> APIClient::sendAskThreadMessage(QString threadId, QString question)
{
    const QJsonValue payload = json::encode(AskThreadMessageBody {question});
    co_return co_await post<AskThreadMessageResponse>(
        joinPath(u"/memory/threads/", segment(threadId), u"/messages"), payload);
}

QCoro::Task<void> APIClient::deleteAskThread(QString threadId)
{
    co_await deletePath(joinPath(u"/memory/threads/", segment(threadId)));
}

// ---- messages -------------------------------------------------------------------

QCoro::Task<QList<DmThread>> APIClient::listDmThreads()
{
    co_return co_await get<QList<DmThread>>(QStringLiteral("/dms"));
}

QCoro::Task<DmThread> APIClient::createDmThread(QString orgId, QString participantId)
{
    // The fields are filled by position and both are strings, so the compiler would not notice the
    // two ids swapped.
    const QJsonValue payload = json::encode(DmThreadBody {orgId, participantId});
    co_return co_await post<DmThread>(QStringLiteral("/dms"), payload);
}

QCoro::Task<QList<DmMessage>> APIClient::listDmMessages(QString threadId)
{
    co_return co_await get<QList<DmMessage>>(joinPath(u"/dms/", segment(threadId), u"/messages"));
}

QCoro::Task<DmMessage> APIClient::sendDmMessage(QString threadId, QString text, std::optional<QString> recordingRefId)
{
    const QJsonValue payload = json::encode(DmMessageBody {text, recordingRefId});
    co_return co_await post<DmMessage>(joinPath(u"/dms/", segment(threadId), u"/messages"), payload);
}

} // namespace quillet
