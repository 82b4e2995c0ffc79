#pragma once

// A fake service with a client pointed at it, and the JSON of ask threads and
// direct messages.

#include "ask/MessagesModel.h"
#include "service/APIClient.h"
#include "service/HttpTransfer.h"
#include "FakeService.h"
#include "ResidentMemory.h"
#include "TestTime.h"

#include <QCoroTask>

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace quillet::test {

struct ClientFixture
{
    FakeService fake;
    QNetworkAccessManager nam;
    std::unique_ptr<APIClient> api;
    /// Exchanges that had ended before this fixture: the ones it waits for come after.
    const quint64 endedBefore = HttpTransfer::exchangesEnded();

    ClientFixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        api = std::make_unique<APIClient>(fake.baseUrl(), QStringLiteral("tok"), &nam);
    }

    /// Waits until `count` requests in all have ended for the client, and
    /// what awaited the last has run: the fake only says what it received.
    /// A short answer's awaiter resumes in the event posted as the request
    /// ended, so one more turn of the loop runs it.
    [[nodiscard]] bool waitForAnswers(qsizetype count, int timeout = 5000)
    {
        if (!QTest::qWaitFor([&] { return HttpTransfer::exchangesEnded() - endedBefore >= quint64(count); }, timeout))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

    /// The requests received so far as "METHOD /path" below /api.
    [[nodiscard]] QStringList calls() const
    {
        QStringList out;
        for (const Request &r : fake.requests())
            out << QString::fromLatin1(r.method + ' ' + r.apiPath());
        return out;
    }
};

/// What the heap holds while `model` is between polls of its open thread:
/// polling stops, every exchange `fake` received has ended (`endedBefore` is
/// `HttpTransfer::exchangesEnded()` before its first request), and a fetch by
/// hand, parsed after any poll's answer, has been shown, so no answer is held
/// in flight. Polling starts again after. -1 when the exchanges do not end.
inline qint64 heapBetweenPolls(MessagesModel &model, const FakeService &fake, quint64 endedBefore)
{
    model.stopPolling();
    if (!QTest::qWaitFor([&] { return HttpTransfer::exchangesEnded() - endedBefore >= quint64(fake.requestCount()); },
            within(10000)))
        return -1;
    QCoro::waitFor(model.loadMessages());
    QCoreApplication::processEvents();
    const qint64 inUse = heapInUseBytes();
    model.startPolling();
    return inUse;
}

inline QJsonObject askThreadJson(const QString &id, const QJsonValue &title, const QString &updated)
{
    QJsonObject o {{"id", id}, {"created_at", "2026-01-01T10:00:00Z"}, {"updated_at", updated}};
    if (!title.isUndefined())
        o.insert(QStringLiteral("title"), title);
    return o;
}

inline QJsonObject citationJson(
    const QString &recording, double start, const QString &snippet = QStringLiteral("we agreed"))
{
    return {{"recording_id", recording}, {"recording_title", "Standup"}, {"start_time", start}, {"end_time", start + 5},
        {"snippet", snippet}};
}

inline QJsonObject askMessageJson(const QString &id, const QString &role, const QString &text,
    const QJsonValue &found = QJsonValue::Undefined, const QJsonArray &citations = {})
{
    QJsonObject o {
        {"id", id}, {"role", role}, {"text", text}, {"citations", citations}, {"created_at", "2026-01-01T10:00:00Z"}};
    if (!found.isUndefined())
        o.insert(QStringLiteral("found"), found);
    return o;
}

inline QJsonObject dmMessageJson(const QString &id, const QString &thread, const QString &sender, const QString &body)
{
    return {{"id", id}, {"thread_id", thread}, {"sender_id", sender}, {"body", body},
        {"created_at", "2026-01-01T10:00:00Z"}};
}

inline QJsonObject dmThreadJson(const QString &id, const QJsonArray &participants, const QJsonObject &names)
{
    return {{"id", id}, {"org_id", "o1"}, {"participant_ids", participants}, {"participant_names", names},
        {"created_at", "2026-01-01T10:00:00Z"}};
}

} // namespace quillet::test
