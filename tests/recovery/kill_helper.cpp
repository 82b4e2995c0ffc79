// One road of the app that moves audio, run until the kill matrix kills it:
//   record FOLDER              a file recording of a tone, into FOLDER
//   import URL TOKEN FILE      the library's import of FILE
//   retry URL TOKEN FOLDER     a retry pass over the kept recordings in FOLDER
//   live URL TOKEN             a live recording of a tone
//   relaunch URL TOKEN FOLDER  what the next launch does with what was left
//                              (kept recordings in FOLDER), then recovers
//                              every backup offered, and ends
// It prints "running" once the road is under way (audio on disk or sent).
#include "service/APIClient.h"
#include "capture/AudioRecorder.h"
#include "platform/FakeAudioInputs.h"
#include "library/ImportJournal.h"
#include "app/LaunchSequence.h"
#include "library/LibraryScreen.h"
#include "live/LiveBackupRecovery.h"
#include "live/LiveAudioStreamer.h"
#include "recorder/PendingUploadQueue.h"
#include "core/Preferences.h"
#include "service/ScratchFolder.h"
#include "session/AppState.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace quillet;

namespace {

// The user the helper's runs sign in as: an import is finished by its own account.
const QString account = QStringLiteral("u1");

void announce()
{
    std::printf("running\n");
    std::fflush(stdout);
}

/// Feeds 0.1 s of a tone every 0.1 s into the newest microphone made.
class ToneFeeder : public QObject
{
public:
    platform::FakeMicrophoneInput *mic = nullptr;
    int rate = 44100;
    ToneFeeder()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!mic)
                return;
            std::vector<float> block(size_t(rate / 10));
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = 0.3f * float(std::sin(double(m_phase++) * 0.06));
            mic->feed(block, 1, rate);
        });
        m_timer.start(100);
    }

private:
    QTimer m_timer;
    qint64 m_phase = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    QNetworkAccessManager nam;
    ToneFeeder tone;
    // Beside the test's other folders: a kill leaves nothing in the temporary one.
    Preferences preferences(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kill-helper.ini"));
    QTimer watch;

    std::unique_ptr<APIClient> api;
    if (mode != u"record")
        api = std::make_unique<APIClient>(QUrl(args.value(2)), args.value(3), &nam);

    std::unique_ptr<AudioRecorder> recorder;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LibraryScreen> library;
    std::unique_ptr<PendingUploadQueue> queue;
    std::unique_ptr<LiveAudioStreamer> streamer;
    if (mode == u"record") {
        AudioRecorder::Environment env = AudioRecorder::linuxEnvironment(&preferences);
        env.recordingsFolder = args.value(2);
        env.makeMicrophone = [&tone] {
            auto mic = std::make_unique<platform::FakeMicrophoneInput>();
            tone.mic = mic.get();
            return mic;
        };
        env.microphoneAccess = [] { return true; };
        recorder = std::make_unique<AudioRecorder>(env);
        QCoro::waitFor(recorder->start());
        // Two seconds on disk: a few fragments a kill cannot take back.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (recorder->framesWritten() >= 2 * 44100) {
                watch.stop();
                announce();
            }
        });
        watch.start(20);
    } else if (mode == u"import") {
        state = std::make_unique<AppState>(QUrl(args.value(2)), nullptr, &nam);
        TokenResponse signedIn;
        signedIn.accessToken = args.value(3);
        signedIn.user.id = account;
        // Signed in at once; the workspaces it asks for next do not matter here.
        QCoro::connect(state->signIn(signedIn), &app, [] {});
        library = std::make_unique<LibraryScreen>();
        library->list()->setAppState(state.get());
        library->list()->setApi(&state->api());
        library->importer()->importUrl(QUrl::fromLocalFile(args.value(4)));
        announce();
    } else if (mode == u"retry") {
        queue = std::make_unique<PendingUploadQueue>(PendingUploadStore(args.value(4)), *api, nullptr);
        QCoro::connect(queue->retryAll(), &app, [] {});
        announce();
    } else if (mode == u"live") {
        LiveAudioStreamer::Environment env = LiveAudioStreamer::linuxEnvironment();
        env.makeMicrophone = [&tone]() -> std::unique_ptr<platform::MicrophoneInput> {
            auto mic = std::make_unique<platform::FakeMicrophoneInput>();
            tone.mic = mic.get();
            tone.rate = 16000;
            return mic;
        };
        env.makeSystemAudioCapture = nullptr;
        env.microphoneAccess = [] { return true; };
        streamer = std::make_unique<LiveAudioStreamer>(api.get(), env);
        QCoro::waitFor(
            streamer->start(quilletkit::UseCaseType::meeting, QStringLiteral("Cut off"), std::nullopt, std::nullopt));
        if (streamer->phase() != LiveAudioStreamer::Phase::Recording)
            return 1;
        announce();
    } else if (mode == u"relaunch") {
        ScratchFolder::removeLeftovers();
        queue = std::make_unique<PendingUploadQueue>(PendingUploadStore(args.value(4)), *api, nullptr);
        LiveBackupRecovery backups(api.get());
        LaunchSteps steps;
        steps.uploads = queue.get();
        steps.backups = &backups;
        steps.resumeImports = [&api] { return ImportJournal::resumeAll(ImportJournal(), *api, account); };
        LaunchSequence launch(std::move(steps));
        QCoro::waitFor(launch.run());
        const QVariantList offered = backups.pending();
        std::printf("offered %lld\n", qlonglong(offered.size()));
        for (const QVariant &item : offered)
            QCoro::waitFor(backups.recover(item.toMap().value(QStringLiteral("id")).toString()));
        return backups.pending().isEmpty() ? 0 : 1;
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    return QGuiApplication::exec();
}
