#pragma once

// A fake service scripted for the upload road, a session pointed at it, a
// recordings folder of its own and notifications that are only written down.

#include "APIClient.h"
#include "AppState.h"
#include "FakeService.h"
#include "PendingUpload.h"
#include "PendingUploadQueue.h"
#include "RecordingNotifications.h"
#include "TokenStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

namespace quillet::test {

/// Every notification posted, as "kind:first argument:second argument".
class NotificationLog : public RecordingNotifications
{
public:
    QStringList posted;
    void notifyReady(const QString &id, const QString &body) override
    {
        posted << QStringLiteral("ready:") + id + u':' + body;
    }
    void notifyProcessingFailed(const QString &id, const QString &body) override
    {
        posted << QStringLiteral("failed:") + id + u':' + body;
    }
    void notifyStillProcessing(const QString &id, const QString &title) override
    {
        posted << QStringLiteral("slow:") + id + u':' + title;
    }
    void notifyUploadFailed(const QString &title) override { posted << QStringLiteral("gaveUp:") + title; }
};

inline QJsonObject recordingJson(const QString &id)
{
    return QJsonObject {{"id", id}, {"title", "T"}, {"use_case_type", "general"}, {"source_type", "menu_bar"},
        {"duration_seconds", 1.0}, {"status", "uploaded"}, {"transcript_status", "pending"},
        {"summary_status", "pending"}, {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};
}

inline QJsonObject statusJson(const QString &status, std::optional<QString> error = std::nullopt)
{
    QJsonObject o {{"status", status}, {"transcript_status", "pending"}, {"summary_status", "pending"}};
    if (error)
        o.insert(QStringLiteral("error_message"), *error);
    return o;
}

/// Runs a task to its end; the APIError it threw, if any (waitFor alone
/// never returns from a task that throws).
template <typename T> std::optional<APIError> failureOf(QCoro::Task<T> task)
{
    std::optional<APIError> failure;
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const APIError &error) {
            failure = error;
        }
    }());
    return failure;
}

struct UploadFixture
{
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Recordings"));
    FakeService fake;
    QNetworkAccessManager nam;
    InMemoryTokenStore tokens;
    std::unique_ptr<AppState> state;
    NotificationLog notifications;
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(9, 7), Qt::UTC);
    std::unique_ptr<PendingUploadQueue> queue;

    UploadFixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        state = std::make_unique<AppState>(fake.baseUrl(), &tokens, &nam);
        queue = std::make_unique<PendingUploadQueue>(PendingUploadStore(folder), state->api(), &notifications);
        queue->setClock([this] { return now; });
        // The whole road succeeds unless a test says otherwise.
        fake.answer("POST", QStringLiteral("/recordings"), Reply::json(201, recordingJson(QStringLiteral("r1"))));
        fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("r1")));
        fake.answer("POST", QStringLiteral("/recordings/:id/process"), Reply::json(200, recordingJson("r1")));
    }

    [[nodiscard]] const PendingUploadStore &store() const { return queue->store(); }

    /// An audio file and its record, as a stopped recording leaves them.
    PendingUpload keep(const QString &name, QDateTime createdAt = {}, std::optional<qint64> attempts = {},
        std::optional<QDateTime> lastAttempt = {}, std::optional<QString> recordingID = {})
    {
        QDir().mkpath(folder);
        QFile audio(folder + u'/' + name);
        if (!audio.open(QIODevice::WriteOnly) || audio.write("audio") != 5)
            qFatal("could not write a test audio file");
        PendingUpload p {name, recordingID, QStringLiteral("Title of ") + name, QStringLiteral("general"), 12.5,
            createdAt.isValid() ? createdAt : now.addSecs(-3600), attempts, lastAttempt};
        if (!store().save(p))
            qFatal("could not write a test record");
        return p;
    }

    [[nodiscard]] QStringList files() const
    {
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    /// The requests that reached the fake, as "METHOD path".
    [[nodiscard]] QStringList calls() const
    {
        QStringList out;
        for (const Request &r : fake.requests())
            out << QString::fromLatin1(r.method + ' ' + r.apiPath());
        return out;
    }
};

} // namespace quillet::test
