// Records the microphone with the application's recorder into the folder named
// on the command line (from the source named second, else the default input)
// until it is killed; prints the file's path once audio has reached it.
#include "platform/AudioInputs.h"
#include "capture/AudioRecorder.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace quillet;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // The helper is killed, so nothing of its own may need cleaning up: its
    // settings go beside the folder the test made and removes.
    const QString folder = QString::fromLocal8Bit(argv[1]);
    Preferences preferences(folder + QStringLiteral(".ini"));
    auto env = AudioRecorder::linuxEnvironment(&preferences);
    env.recordingsFolder = folder;
    const QString source = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    env.makeMicrophone = [source] { return platform::makePulseMicrophoneInput(source); };
    AudioRecorder recorder(env);
    QCoro::waitFor(recorder.start());
    if (recorder.state() != AudioRecorder::State::Recording) {
        std::fprintf(stderr, "%s\n", qPrintable(recorder.errorMessage()));
        return 1;
    }
    QTimer announce;
    QObject::connect(&announce, &QTimer::timeout, [&] {
        if (recorder.framesWritten() > 0) {
            std::printf("%s\n", qPrintable(recorder.currentFile()));
            std::fflush(stdout);
            announce.stop();
        }
    });
    announce.start(20);
    return QCoreApplication::exec();
}
