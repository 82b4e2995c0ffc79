// Another application on the journeys' desktop: one window with the given
// title, and a sine tone played into the sound server for as long as it runs.
//
//     quillet-tone-app TITLE FREQUENCY [SINK]
//
// The window carries the process id (_NET_WM_PID), so the window list names
// the process, and the tone's stream carries it too; the launcher's variables
// (GIO_LAUNCHED_DESKTOP_FILE) come from the environment it is given.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace {

class ToneWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor(0x33, 0x66, 0x99));
    }
};

std::atomic<bool> s_playing {true};

void play(double frequency, QByteArray sink)
{
    const pa_sample_spec spec {PA_SAMPLE_FLOAT32LE, 48000, 1};
    // Small blocks keep the stream close to real time.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(pa_usec_to_bytes(40'000, &spec));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple *stream = pa_simple_new(nullptr, "Tone Player", PA_STREAM_PLAYBACK,
        sink.isEmpty() ? nullptr : sink.constData(), "tone", &spec, nullptr, &attributes, &error);
    if (!stream) {
        std::fprintf(stderr, "quillet-tone-app: %s\n", pa_strerror(error));
        std::exit(2);
    }
    std::vector<float> block(480);
    uint64_t frame = 0;
    while (s_playing) {
        for (float &sample : block)
            sample = float(0.5 * std::sin(2 * std::numbers::pi * frequency * double(frame++) / spec.rate));
        if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "quillet-tone-app: %s\n", pa_strerror(error));
            std::exit(2);
        }
    }
    pa_simple_free(stream);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: quillet-tone-app TITLE FREQUENCY [SINK]\n");
        return 1;
    }
    ToneWindow window;
    window.setTitle(args.at(1));
    window.resize(240, 120);
    window.show();
    std::thread player(play, args.at(2).toDouble(), args.size() > 3 ? args.at(3).toUtf8() : QByteArray());
    const int status = app.exec();
    s_playing = false;
    player.join();
    return status;
}
