#pragma once

#include "service/APIClient.h"
#include "platform/FakeAudioInputs.h"
#include "FakeLiveSocket.h"
#include "platform/FakeProcessTable.h"
#include "FakeService.h"
#include "StatusBody.h"
#include "IsolatedData.h"
#include "TestTime.h"
#include "live/LiveAudioStreamer.h"
#include "live/LocalRecordingBackup.h"
#include "capture/SystemAudioCapture.h"

#include "quilletkit/ChunkOutbox.h"

#include <QDir>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <atomic>
#include <cmath>

namespace quillet::test {

/// Holds the streamer's back-off waits until the test lets them go. Its own
/// public signal: awaiting a Qt private signal hands the slot a null argument.
class WaitGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

/// The streamer's sink to a socket, watched: counts the sends that reach it
/// from the moment its socket is destroyed, or that are under way then.
class WatchedSink : public quilletkit::ChunkSink
{
public:
    WatchedSink(QWebSocket *socket, std::shared_ptr<std::atomic<int>> lateSends)
        : m_real(std::make_shared<quilletkit::WebSocketChunkSink>(socket))
        , m_state(std::make_shared<State>())
        , m_late(std::move(lateSends))
    {
        QObject::connect(socket, &QObject::destroyed, [state = m_state, late = m_late] {
            state->gone = true;
            if (state->sending > 0)
                ++*late;
        });
    }
    void send(const QByteArray &chunk) override
    {
        ++m_state->sending;
        if (m_state->gone)
            ++*m_late;
        m_real->send(chunk);
        --m_state->sending;
    }
    [[nodiscard]] bool hasRoom() const override { return m_real->hasRoom(); }
    std::deque<QByteArray> takeUndelivered() override { return m_real->takeUndelivered(); }

private:
    struct State
    {
        std::atomic<bool> gone = false;
        std::atomic<int> sending = 0;
    };
    std::shared_ptr<quilletkit::WebSocketChunkSink> m_real;
    std::shared_ptr<State> m_state;
    std::shared_ptr<std::atomic<int>> m_late;
};

inline QJsonObject recordingJson(const QString &id)
{
    return QJsonObject {{"id", id}, {"title", "T"}, {"use_case_type", "meeting"}, {"source_type", "live"},
        {"duration_seconds", 0.0}, {"status", "uploaded"}, {"transcript_status", "pending"},
        {"summary_status", "pending"}, {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};
}

/// Backups go to the test-mode data folder, emptied for every test.
inline void clearBackups()
{
    isolateDataFolder();
    QDir(LocalRecordingBackup::directory()).removeRecursively();
}

/// The service, the live socket and a streamer over a fake microphone, with a
/// hand-driven clock and reconnection waits that only note their length.
struct LiveFixture
{
    FakeService fake;
    std::unique_ptr<FakeLiveSocket> live;
    QNetworkAccessManager nam;
    std::unique_ptr<APIClient> api;
    platform::FakeMicrophoneInput *mic = nullptr;
    bool noMicrophone = false;
    bool microphoneAllowed = true;
    bool refuseMicrophone = false;
    /// How long microphone and system-audio starts take.
    std::chrono::milliseconds serverDelay {0};
    /// Microphones made from now on hold their starts until released.
    bool holdMicrophoneStarts = false;
    double now = 1000;
    QList<double> waits;
    // While set, reconnection waits last until `releaseWaits`.
    bool holdWaits = false;
    WaitGate waitGate;
    int created = 0;
    std::unique_ptr<LiveAudioStreamer> streamer;
    QList<QPair<QString, QMap<QString, QString>>> diagnostics;
    /// Chunks handed to a socket's sink once that socket was going or gone.
    std::shared_ptr<std::atomic<int>> lateSends = std::make_shared<std::atomic<int>>(0);
    // System audio: one meeting application (pid 100) whose sound a test feeds.
    std::shared_ptr<platform::FakeProcessTable> processes = std::make_shared<platform::FakeProcessTable>();
    platform::FakeSystemAudioSource *systemSource = nullptr;
    platform::SystemAudioSource::StartError systemAudioFails = platform::SystemAudioSource::StartError::None;

    explicit LiveFixture(double handshakeTimeout = 20)
    {
        clearBackups();
        if (!fake.start())
            qFatal("fake service did not start");
        live = std::make_unique<FakeLiveSocket>(fake);
        api = std::make_unique<APIClient>(fake.baseUrl(), QStringLiteral("bearer"), &nam);
        fake.route("POST", QStringLiteral("/recordings"),
            [this](const Request &) { return Reply::json(201, recordingJson(QStringLiteral("r%1").arg(++created))); });
        fake.answer("GET", QStringLiteral("/auth/ws-token"), Reply::json(200, QJsonObject {{"token", "ws-tok"}}));
        fake.answer("GET", QStringLiteral("/recordings/:id/status"), Reply::json(200, statusJson("uploaded")));
        fake.answer("POST", QStringLiteral("/recordings/:id/client-diag"), Reply::empty(204));

        LiveAudioStreamer::Environment env;
        env.makeMicrophone = [this]() -> std::unique_ptr<platform::MicrophoneInput> {
            if (noMicrophone)
                return nullptr;
            auto m = std::make_unique<platform::FakeMicrophoneInput>();
            m->refuseStart = refuseMicrophone;
            m->startDelay = serverDelay;
            if (holdMicrophoneStarts)
                m->holdStarts();
            mic = m.get();
            return m;
        };
        env.microphoneAccess = [this] { return microphoneAllowed; };
        processes->facts[100] = {100, 1, QStringLiteral("meet"), QStringLiteral("org.example.Meet"), false};
        env.makeSystemAudioCapture = [this] {
            SystemAudioCapture::Environment sys;
            sys.makeSource = [this] {
                auto source = std::make_unique<platform::FakeSystemAudioSource>();
                source->failWith = systemAudioFails;
                source->startDelay = serverDelay;
                systemSource = source.get();
                return source;
            };
            sys.resolver = std::make_shared<platform::ApplicationIdentityResolver>(processes);
            sys.accessGranted = [] { return true; };
            return std::make_unique<SystemAudioCapture>(sys);
        };
        env.clock = [this] { return now; };
        env.sleep = [this](double seconds) -> QCoro::Task<void> {
            waits.append(seconds);
            if (holdWaits)
                co_await qCoro(&waitGate, &WaitGate::opened);
        };
        env.automaticTimers = false;
        env.handshakeTimeout = handshakeTimeout;
        env.makeChunkSink = [this](QWebSocket *socket) -> std::shared_ptr<quilletkit::ChunkSink> {
            return std::make_shared<WatchedSink>(socket, lateSends);
        };
        streamer = std::make_unique<LiveAudioStreamer>(api.get(), env);
        QObject::connect(streamer.get(), &LiveAudioStreamer::diagnosticRecorded,
            [this](const QString &event, const QMap<QString, QString> &fields) {
                diagnostics.append({event, fields});
            });
    }

    ~LiveFixture()
    {
        if (streamer)
            streamer->reset();
        streamer.reset();
        // Backups let go finish on the pool; the next test empties the
        // folder first, so none may land in it afterwards.
        QThreadPool::globalInstance()->waitForDone(within(10000));
    }

    using Phase = LiveAudioStreamer::Phase;

    static AudioCaptureTarget meetingApp()
    {
        return {0, QStringLiteral("org.example.Meet"), QStringLiteral("Meet"), true};
    }

    /// Starts with the defaults and waits for the socket to open on both ends
    /// (the streamer sends its start message once it has seen the handshake through).
    bool startRecording(
        std::optional<QString> language = std::nullopt, std::optional<AudioCaptureTarget> target = std::nullopt)
    {
        QCoro::waitFor(streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Standup"), language, target));
        return streamer->phase() == Phase::Recording && live->waitForSessions(1)
            && FakeLiveSocket::waitUntil([this] { return !live->sessions().constLast()->texts.isEmpty(); });
    }

    /// `seconds` of a 16 kHz tone in 0.1 s blocks, with the clock moving along.
    /// A real input delivers a second of audio a second; here the backup's
    /// writer is let catch up every two seconds so that a busy machine can't
    /// overflow its ring with audio that would never arrive this fast.
    void feed(double seconds, float amplitude = 0.3f)
    {
        const int blocks = int(std::lround(seconds * 10));
        std::vector<float> block(1600);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 1600; ++i)
                block[size_t(i)] = amplitude * float(std::sin(i * 0.2));
            if (mic)
                mic->feed(block, 1, 16000);
            now += 0.1;
            if (b % 20 == 19)
                if (const auto backup = streamer->backup())
                    backup->waitForWrites();
        }
        streamer->tickElapsed();
    }

    /// A watchdog check, and the recovery it may begin carried to its end.
    bool watchdogTick()
    {
        streamer->watchdogTick();
        return FakeLiveSocket::waitUntil([this] { return !streamer->isRecoveringCapture(); }, 5000);
    }

    void releaseWaits()
    {
        holdWaits = false;
        Q_EMIT waitGate.opened();
    }

    [[nodiscard]] QStringList events() const
    {
        QStringList list;
        for (const auto &d : diagnostics)
            list.append(d.first);
        return list;
    }
};

} // namespace quillet::test
