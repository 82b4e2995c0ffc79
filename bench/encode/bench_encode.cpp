// Generated 48 kHz stereo audio, a microphone and a call, through the
// recorder's path: each stream resampled to 44.1 kHz mono, mixed, and encoded
// to a fragmented AAC file that is then rewritten as a plain one. The baseline
// is the ffmpeg command line encoding the same microphone audio to AAC mono
// 44.1 kHz in the same run. CPU times include every thread.
//
//   bench_encode [SECONDS [RUNS]]     (20 minutes of audio, 7 runs)
//
// The two sides take turns, RUNS times each (ours, ffmpeg, ours, ffmpeg, ...),
// so that a change in the machine's load over the run falls on both. The last
// line gives the medians over the runs (the ratio's is the median of each
// run's ours over the ffmpeg run after it), the line before it their spread:
//   encode spread over N runs (min-max): realtime_factor=A-B ratio_vs_ffmpeg=C-D
//   encode: realtime_factor=F ratio_vs_ffmpeg=R
#include "platform/AacFileWriter.h"
#include "platform/ApplicationIdentity.h"
#include "capture/CaptureTap.h"
#include "platform/FakeAudioInputs.h"
#include "capture/SystemAudioCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillet;

namespace {

constexpr int rate = 48000;
constexpr int block = 4096;

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/// A minute of stereo audio that repeats: a voice-like tone with overtones and
/// a little noise, different on each side.
std::vector<float> makeLoop(double base, unsigned seed)
{
    std::vector<float> loop(size_t(rate) * 60 * 2);
    uint32_t noise = seed;
    for (size_t i = 0; i < loop.size() / 2; ++i) {
        const double t = double(i) / rate;
        const double f = base * (1.0 + 0.05 * std::sin(2 * std::numbers::pi * 0.3 * t));
        const double v
            = 0.3 * std::sin(2 * std::numbers::pi * f * t) + 0.1 * std::sin(2 * std::numbers::pi * 3 * f * t);
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.02;
        loop[2 * i] = float(v + n);
        loop[2 * i + 1] = float(0.8 * v - n);
    }
    return loop;
}

struct Times
{
    double cpu = -1;
    double wall = 0;
};

/// CPU seconds the recorder's path spends on `seconds` of the two loops, the
/// call arriving through system-audio capture as in a mixed recording.
Times oursCpuSeconds(
    const std::vector<float> &microphone, const std::vector<float> &call, int seconds, const QString &out)
{
    SystemAudioCapture::Environment env;
    platform::FakeSystemAudioSource *source = nullptr;
    env.makeSource = [&source] {
        auto s = std::make_unique<platform::FakeSystemAudioSource>();
        source = s.get();
        return s;
    };
    env.resolver = std::make_shared<platform::ApplicationIdentityResolver>(platform::makeProcTable());
    env.accessGranted = [] { return true; };
    SystemAudioCapture capture(env);
    capture.startDefaultOutput();

    Times times;
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    QString error;
    std::shared_ptr<platform::AacFileWriter> writer = platform::AacFileWriter::create(out, &error);
    if (!writer) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return times;
    }
    auto level = std::make_shared<LevelBox>();
    writer->setWrittenHandler([level](int64_t frames) { level->addFramesWritten(frames); });
    CaptureTap tap(capture.buffer(), std::make_shared<PauseGate>(), level,
        [writer](const float *s, size_t n) { writer->append(s, n); });

    const int64_t totalFrames = int64_t(seconds) * rate;
    const size_t loopFrames = microphone.size() / 2;
    int64_t fed = 0;
    while (fed < totalFrames) {
        const size_t at = size_t(fed) % loopFrames;
        const int n = int(std::min<int64_t>({block, totalFrames - fed, int64_t(loopFrames - at)}));
        source->feed(1, {call.data() + 2 * at, n, 2, rate});
        tap.process(1, {microphone.data() + 2 * at, n, 2, rate});
        fed += n;
        // Keep the encoder's queue short, as a live recording would.
        const int64_t queued = fed * 44100 / rate - level->framesWritten();
        if (queued > 44100 * 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!writer->finish(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return times;
    }
    times.cpu = processCpuSeconds() - cpuStart;
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    capture.stop();
    return times;
}

/// CPU seconds ffmpeg spends encoding `seconds` of the loop fed through a pipe.
double ffmpegCpuSeconds(const std::vector<float> &loop, int seconds, const QString &out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const QByteArray path = out.toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "pipe:0",
            "-ac", "1", "-ar", "44100", "-c:a", "aac", "-b:a", "96k", "-y", path.constData(),
            static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    const size_t loopBytes = loop.size() * sizeof(float);
    const size_t total = size_t(seconds) * rate * 2 * sizeof(float);
    size_t sent = 0;
    while (sent < total) {
        const size_t offset = sent % loopBytes;
        const size_t n = std::min(loopBytes - offset, total - sent);
        const ssize_t w = write(fds[1], reinterpret_cast<const char *>(loop.data()) + offset, n);
        if (w <= 0)
            break;
        sent += size_t(w);
    }
    close(fds[1]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 + double(usage.ru_stime.tv_sec)
        + double(usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    QTemporaryDir dir;
    const auto microphone = makeLoop(220, 1);
    const auto call = makeLoop(330, 2);
    const QString oursPath = dir.filePath(QStringLiteral("bench.m4a"));
    const QString theirsPath = dir.filePath(QStringLiteral("ffmpeg.m4a"));

    std::vector<double> factors;
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        const Times ours = oursCpuSeconds(microphone, call, seconds, oursPath);
        QFile::remove(oursPath);
        if (ours.cpu <= 0)
            return 1;
        const double theirs = ffmpegCpuSeconds(microphone, seconds, theirsPath);
        QFile::remove(theirsPath);
        if (theirs <= 0) {
            std::fprintf(stderr, "the ffmpeg command line failed\n");
            return 1;
        }
        std::printf("run %d, audio %d s: ours %.2f s CPU (%.2f s wall), ffmpeg %.2f s CPU, ratio %.2f\n", run, seconds,
            ours.cpu, ours.wall, theirs, ours.cpu / theirs);
        std::fflush(stdout);
        factors.push_back(seconds / ours.cpu);
        ratios.push_back(ours.cpu / theirs);
    }
    const auto [factorMin, factorMax] = std::minmax_element(factors.begin(), factors.end());
    const auto [ratioMin, ratioMax] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("encode spread over %d runs (min-max): realtime_factor=%.1f-%.1f ratio_vs_ffmpeg=%.2f-%.2f\n", runs,
        *factorMin, *factorMax, *ratioMin, *ratioMax);
    std::printf("encode: realtime_factor=%.1f ratio_vs_ffmpeg=%.2f\n", median(factors), median(ratios));
    return 0;
}
