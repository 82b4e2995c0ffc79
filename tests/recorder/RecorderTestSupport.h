/*
 * Sets up the surroundings that upload and recorder tests run in. UploadFixture wires a real queue
 * and session to a fake HTTP service, and ModelRig adds a real recorder model fed by a fake
 * microphone. Tests steer both by changing public members, which the installed lambdas read when
 * called, and by replacing the scripted answers; they then read back files, requests,
 * notifications and phase changes. Time stands still until a test moves it. Objects that others
 * refer to are declared first, so they are destroyed last.
 */
#pragma once

// A fake service scripted for the upload road, a session pointed at it, a
// recordings folder of its own and notifications that are only written down.

#include "platform/AacFileWriter.h"
#include "service/APIClient.h"
#include "capture/AudioRecorder.h"
#include "platform/FakeAudioInputs.h"
#include "core/Preferences.h"
#include "recorder/QuickRecorderModel.h"
#include "session/AppState.h"
#include "FakeService.h"
#include "StatusBody.h"
#include "recorder/PendingUpload.h"
#include "recorder/PendingUploadQueue.h"
#include "core/RecordingNotifications.h"
#include "core/TokenStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

namespace quillet::test {

/// Every notification posted, as "kind:first argument:second argument".
class NotificationLog : public RecordingNotifications
{
public:
    // Kept in the order posted and never cleared here, so comparing the whole list also proves
    // that nothing else was posted.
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
    void notifyUploadRefused(const QString &title, const QString &reason) override
    {
        posted << QStringLiteral("refused:") + title + u':' + reason;
    }
    void notifyRecordingNotWritten(const QString &message, bool kept) override
    {
        // The flag becomes a suffix, giving for example "notWritten:disk full:kept".
        posted << QStringLiteral("notWritten:") + message + (kept ? QStringLiteral(":kept") : QStringLiteral(":lost"));
    }
};

// A recording as it stands just after creation, with transcript and summary pending. Only the id
// varies; a test that needs another title, length or date overwrites that member in the returned
// object.
inline QJsonObject recordingJson(const QString &id)
{
    return QJsonObject {{"id", id}, {"title", "T"}, {"use_case_type", "general"}, {"source_type", "menu_bar"},
        {"duration_seconds", 1.0}, {"status", "uploaded"}, {"transcript_status", "pending"},
        {"summary_status", "pending"}, {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};
}

/// Runs a task to its end; the APIError it threw, if any (waitFor alone
/// never returns from a task that throws).
template <typename T> std::optional<APIError> failureOf(QCoro::Task<T> task)
{
    std::optional<APIError> failure;
    // The coroutine reads its captures through this temporary lambda and refers to locals of this
    // function. Both stay alive because waitFor blocks until the coroutine has ended.
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            // The task's result is dropped; only a failure matters here. Exceptions other than
            // APIError are not caught.
            co_await std::move(task);
        } catch (const APIError &error) {
            failure = error;
        }
    }());
    return failure;
}

// Member order matters. The queue uses the state's client and the notifications, and the state
// uses the token store and network manager, so each is declared after what it needs and destroyed
// before it.
struct UploadFixture
{
    QTemporaryDir dir;
    // Only a path at this point; keep() creates the folder. It is computed from dir, which
    // therefore has to be declared above it.
    QString folder = dir.filePath(QStringLiteral("Recordings"));
    FakeService fake;
    QNetworkAccessManager nam;
    InMemoryTokenStore tokens;
    std::unique_ptr<AppState> state;
    NotificationLog notifications;
    // A fixed start, 09:07 UTC. A test lets time pass by assigning to this member, for example
    // adding 60 seconds to get past a first back-off.
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(9, 7), Qt::UTC);
    std::unique_ptr<PendingUploadQueue> queue;

    UploadFixture()
    {
        // The fake must be listening before its base URL is read below. Aborting is used because a
        // QVERIFY would merely return and leave the state and queue null.
        if (!fake.start())
            qFatal("fake service did not start");
        state = std::make_unique<AppState>(fake.baseUrl(), &tokens, &nam);
        // Kept recordings go up under a sign-in.
        state->api().setToken(QStringLiteral("token"));
        queue = std::make_unique<PendingUploadQueue>(PendingUploadStore(folder), state->api(), &notifications);
        // Captures this, so the queue sees every later change to now. The fixture must stay at its
        // address for as long as the queue lives.
        queue->setClock([this] { return now; });
        // The whole road succeeds unless a test says otherwise.
        fake.answer("POST", QStringLiteral("/recordings"), Reply::json(201, recordingJson(QStringLiteral("r1"))));
        fake.answer("POST", QStringLiteral("/recordings/:id/upload"), Reply::json(200, recordingJson("r1")));
        fake.answer("POST", QStringLiteral("/recordings/:id/process"), Reply::json(200, recordingJson("r1")));
        // An empty list offers no recording that a retry after a lost creation answer could go on
        // with.
        fake.answer("GET", QStringLiteral("/recordings"),
            Reply::json(200, QJsonObject {{"items", QJsonArray {}}, {"total", 0}}));
    }

    [[nodiscard]] const PendingUploadStore &store() const { return queue->store(); }

    /// An audio file and its record, as a stopped recording leaves them.
    PendingUpload keep(const QString &name, QDateTime createdAt = {}, std::optional<qint64> attempts = {},
        std::optional<QDateTime> lastAttempt = {}, std::optional<QString> recordingID = {})
    {
        // Opening a file for writing does not create missing folders.
        QDir().mkpath(folder);
        QFile audio(folder + u'/' + name);
        // The content is five bytes of text, not playable audio, which will do as long as nothing
        // has to decode it.
        if (!audio.open(QIODevice::WriteOnly) || audio.write("audio") != 5)
            qFatal("could not write a test audio file");
        // By default the entry is an hour old, created at 08:07 on the fixture's clock, and has no
        // attempts, so a pass may try it at once. Passing a recordingID stands for an entry the
        // service already knows.
        PendingUpload p {name, recordingID, QStringLiteral("Title of ") + name, QStringLiteral("general"), 12.5,
            createdAt.isValid() ? createdAt : now.addSecs(-3600), attempts, lastAttempt};
        if (!store().save(p))
            qFatal("could not write a test record");
        return p;
    }

    [[nodiscard]] QStringList files() const
    {
        // The explicit sort makes comparisons stable and puts a record before its audio, since
        // ".json" sorts before ".m4a". A folder that does not exist gives an empty list.
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }

    /// The requests that reached the fake, as "METHOD path".
    [[nodiscard]] QStringList calls() const
    {
        // Listed in order of arrival with real ids filled in, such as "POST
        // /recordings/r1/upload", not the route pattern.
        QStringList out;
        for (const Request &r : fake.requests())
            out << QString::fromLatin1(r.method + ' ' + r.apiPath());
        return out;
    }
};

/// A quick recorder over a scripted microphone, writing into the fixture's folder.
struct ModelRig : UploadFixture
{
    Preferences prefs {dir.filePath(QStringLiteral("settings.ini"))};
    // Not owned: the recorder holds the microphone. It is null until the first one is made, points
    // to the latest one afterwards, and must not be used once the recorder has let that one go.
    platform::FakeMicrophoneInput *mic = nullptr;
    bool access = true;
    // Copied into each microphone as it is made, so it has to be set before the recording starts.
    bool refuseMicrophone = false;
    /// Makes the recordings' files, when set (else the real writer).
    std::function<std::unique_ptr<platform::AacFileWriter>(const QString &path, QString *error)> makeWriter;
    /// The recorder's clock, in seconds; its display tick (`timerTick`) reads it.
    double recorderClock = 0;
    std::unique_ptr<QuickRecorderModel> model;
    QStringList trace; // "phase status" at each change, repeats folded

    ModelRig()
    {
        AudioRecorder::Environment env;
        env.preferences = &prefs;
        env.recordingsFolder = folder;
        env.makeMicrophone = [this] {
            auto m = std::make_unique<platform::FakeMicrophoneInput>();
            mic = m.get();
            m->refuseStart = refuseMicrophone;
            return m;
        };
        env.microphoneAccess = [this] { return access; };
        env.clock = [this] { return recorderClock; };
        // Looks at makeWriter on each call, so a test can set or clear it after the rig is built.
        env.makeWriter = [this](const QString &path, QString *error) {
            return makeWriter ? makeWriter(path, error) : platform::AacFileWriter::create(path, error);
        };
        // With the recorder's own timers off, display ticks happen when a test triggers them, in
        // step with recorderClock.
        env.automaticTimers = false;
        // The model holds on to the state, queue and notifications of the base class, which
        // outlive it because derived members are destroyed first.
        model = std::make_unique<QuickRecorderModel>(
            *state, std::make_unique<AudioRecorder>(env), *queue, &notifications, &prefs);
        model->setClock([this] { return now; });
        // Keeps tests that go through several status polls short.
        model->setPollInterval(std::chrono::milliseconds(1));
        QObject::connect(model.get(), &QuickRecorder::changed, [this] {
            const QString entry
                = QString::fromLatin1(QMetaEnum::fromType<QuickRecorder::Phase>().valueToKey(int(model->phase())))
                + u' ' + model->processingStatusWire();
            // Trimming removes the blank left when there is no processing status. Only
            // neighbouring repeats fold: A, A, B, A is kept as A, B, A.
            if (trace.isEmpty() || trace.last() != entry.trimmed())
                trace << entry.trimmed();
        });
    }

    /// Signs in over the fake (no workspaces).
    void signIn()
    {
        fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {}));
        TokenResponse response;
        response.accessToken = QStringLiteral("t");
        response.user.id = QStringLiteral("u1");
        response.user.email = QStringLiteral("a@example.com");
        QCoro::waitFor(state->signIn(response));
    }

    // If the start fails, the comparison returns before feed() can use a microphone that was never
    // made. It returns from this method only, so the calling test carries on.
    void record()
    {
        QCoro::waitFor(model->start());
        QCOMPARE(model->phase(), QuickRecorder::Phase::Recording);
        feed();
    }
    /// A second of sound into the recording that runs, written to its file.
    void feed()
    {
        // Ten blocks of 4410 samples make 44100, one second at 44.1 kHz.
        for (int i = 0; i < 10; ++i)
            mic->feed(std::vector<float>(4410, 0.25f));
        // Waits up to three seconds with the event loop running. The 2048 frames are a lower
        // bound, not the whole second.
        QVERIFY(QTest::qWaitFor([&] { return model->recorder()->framesWritten() >= 2048; }, 3000));
    }
    // Scripts successive status polls. With answers A, B and C, the first poll gets A, the second
    // B, and every later one C. The list must not be empty, because its last element is always
    // read.
    void statuses(const QList<QJsonObject> &answers)
    {
        for (qsizetype i = 0; i + 1 < answers.size(); ++i)
            fake.answerOnce("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, answers.at(i)));
        fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, answers.last()));
    }
    // Counts polls for "r1" alone, the id that the default creation answer hands out.
    [[nodiscard]] qsizetype statusPolls() const { return calls().count(QStringLiteral("GET /recordings/r1/status")); }
};

} // namespace quillet::test
