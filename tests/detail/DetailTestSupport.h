#pragma once

// The JSON of a recording and what hangs off it, a signed-in session over the
// fake service, and a search index that notes what was removed.

#include "../app/AppTestSupport.h"
#include "StatusBody.h"

#include "core/RecordingSearchIndex.h"
#include "platform/UrlOpener.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace quillet::test {

/// A desktop search index that only notes which recordings were taken out.
class SearchIndexSpy : public RecordingSearchIndex
{
public:
    void indexRecordings(const QList<Item> &) override { }
    void removeRecordings(const QStringList &ids) override { removed << ids; }
    void keepOnlyRecordings(const QStringList &) override { }
    void removeAll() override { }
    QStringList removed;
};

inline QJsonObject recordingJson(const QString &id, const QString &status, const QJsonObject &extra = {})
{
    QJsonObject o {{"id", id}, {"title", "Weekly sync"}, {"use_case_type", "meeting"}, {"source_type", "upload"},
        {"duration_seconds", 95.0}, {"status", status}, {"transcript_status", "done"}, {"summary_status", "done"},
        {"created_at", "2026-03-04T15:05:00Z"}, {"updated_at", "2026-03-04T15:05:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

inline QJsonObject transcriptJson(const QString &text = QStringLiteral("Hello there."))
{
    return {{"recording_id", "r1"}, {"status", "done"}, {"full_text", text},
        {"segments",
            QJsonArray {QJsonObject {
                {"id", "s1"}, {"speaker_label", "SPEAKER_0"}, {"start_time", 0.0}, {"end_time", 2.5}, {"text", text}}}},
        {"speakers", QJsonArray {QJsonObject {{"id", "sp1"}, {"label", "SPEAKER_0"}}}}};
}

inline QJsonObject itemJson(const QString &id, bool done = false)
{
    return {{"id", id}, {"text", "Item " + id}, {"done", done}};
}

inline QJsonObject summaryJson(const QJsonArray &items = {itemJson("a1"), itemJson("a2", true)},
    const QString &shortSummary = QStringLiteral("We planned the launch."))
{
    return {{"recording_id", "r1"}, {"status", "done"}, {"short_summary", shortSummary},
        {"detailed_summary", "Longer."}, {"action_items", items}, {"key_dates", QJsonArray {}}, {"tags", QJsonArray {}},
        {"blocks", QJsonObject {}}};
}

inline QJsonObject commentJson(const QString &id, const QString &userId, const QJsonValue &author, const QString &body)
{
    QJsonObject o {{"id", id}, {"recording_id", "r1"}, {"user_id", userId}, {"body", body},
        {"created_at", "2026-03-04T15:05:00Z"}};
    if (!author.isUndefined())
        o.insert(QStringLiteral("author_name"), author);
    return o;
}

/// The routes of a ready recording "r1" with its content.
inline void serveReadyRecording(FakeService &fake, const QJsonObject &extra = {})
{
    fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "ready", extra)));
    // Nothing listens on loopback port 9: the player fails at once, without leaving the machine.
    fake.answer("GET", "/recordings/r1/audio-url", Reply::json(200, QJsonObject {{"url", "http://127.0.0.1:9/a.m4a"}}));
    fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcriptJson()));
    fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summaryJson()));
}

/// The requests received so far as "METHOD /path" below /api.
inline QStringList callsOf(const FakeService &fake)
{
    QStringList out;
    for (const Request &r : fake.requests())
        out << QString::fromLatin1(r.method + ' ' + r.apiPath());
    return out;
}

/// How many requests went to exactly "METHOD /path".
inline qsizetype countOf(const FakeService &fake, const QString &call)
{
    return callsOf(fake).count(call);
}

} // namespace quillet::test
