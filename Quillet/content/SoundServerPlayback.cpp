#include "SoundServerPlayback.h"

#include "Background.h"

#include "AudioOutput.h"
#include "MediaLibrary.h"
#include "MediaModule.h"

#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <vector>

Q_LOGGING_CATEGORY(lcPlayback, "com.quillet.macos.playback")

namespace quillet {

namespace {

constexpr int outputRate = platform::AudioDecoder::outputRate;
const QString loadFailed = QStringLiteral("Couldn't load audio.");

std::unique_ptr<platform::AudioDecoder> openWithMediaModule(
    const QString &url, const std::atomic<bool> *cancel, QString *error)
{
    // The address comes from the service: it may name a web resource, never
    // a file or device of this computer.
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        if (error)
            *error = QStringLiteral("not a web address");
        return nullptr;
    }
    return platform::MediaLibrary::openAudioDecoder(url, cancel, error);
}

void loadTempoModule()
{
    // A failure is reported when the decoder asks for the module.
    QString ignored;
    (void)platform::TempoLibrary::module(&ignored);
}

} // namespace

std::unique_ptr<AudioPlayback> makeSoundServerPlayback()
{
    return std::make_unique<SoundServerPlayback>();
}

SoundServerPlayback::SoundServerPlayback(QObject *parent)
    : SoundServerPlayback(&openWithMediaModule, &platform::makePulseAudioOutput, &loadTempoModule, parent)
{
}

SoundServerPlayback::SoundServerPlayback(DecoderFactory decoders, OutputFactory outputs, QObject *parent)
    : SoundServerPlayback(std::move(decoders), std::move(outputs), TempoPreparer(), parent)
{
}

SoundServerPlayback::SoundServerPlayback(
    DecoderFactory decoders, OutputFactory outputs, TempoPreparer prepareTempo, QObject *parent)
    : AudioPlayback(parent)
    , m_decoders(std::move(decoders))
    , m_outputs(std::move(outputs))
    , m_prepareTempo(std::move(prepareTempo))
    , m_tempoPrepared(!m_prepareTempo)
{
}

SoundServerPlayback::~SoundServerPlayback()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void SoundServerPlayback::requestStop()
{
    m_cancel = true;
    std::lock_guard lock(m_mutex);
    m_stop = true;
    wakeLocked();
}

QCoro::Task<void> SoundServerPlayback::shutDown()
{
    requestStop();
    if (!m_thread.joinable())
        co_return;
    // The thread may be opening a remote file or waiting on the sound server:
    // it ends soon, but not within a frame.
    std::thread thread = std::move(m_thread);
    auto join = [&thread] { thread.join(); };
    co_await inBackground(std::move(join));
}

void SoundServerPlayback::wakeLocked()
{
    if (m_output)
        m_output->wake();
    m_wake.notify_all();
}

void SoundServerPlayback::open(const QUrl &url)
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread(&SoundServerPlayback::run, this, url.toString(QUrl::FullyEncoded));
}

void SoundServerPlayback::play(double rate)
{
    std::lock_guard lock(m_mutex);
    m_playing = true;
    if (rate != m_rate) {
        m_rate = rate;
        m_rateChanged = true;
    }
    wakeLocked();
}

void SoundServerPlayback::pause()
{
    std::lock_guard lock(m_mutex);
    m_playing = false;
    wakeLocked();
}

void SoundServerPlayback::setRate(double rate)
{
    std::lock_guard lock(m_mutex);
    if (rate == m_rate)
        return;
    m_rate = rate;
    m_rateChanged = true;
    wakeLocked();
}

void SoundServerPlayback::seek(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_pendingSeek = seconds;
    // The position reads the target at once, before the thread gets to it.
    m_segmentStart = seconds;
    m_segmentFrames = 0;
    m_latency = 0;
    wakeLocked();
}

double SoundServerPlayback::positionLocked() const
{
    const double heard = std::max(0.0, double(m_segmentFrames) / outputRate - m_latency);
    return m_segmentStart + heard * m_segmentTempo;
}

double SoundServerPlayback::position() const
{
    std::lock_guard lock(m_mutex);
    return positionLocked();
}

double SoundServerPlayback::itemDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_duration;
}

void SoundServerPlayback::reportFailure(const QString &message)
{
    qCWarning(lcPlayback).noquote() << "playback failed:" << message;
    QMetaObject::invokeMethod(this, [this] { Q_EMIT failed(loadFailed); }, Qt::QueuedConnection);
}

void SoundServerPlayback::reportRateFailure(const QString &message)
{
    qCWarning(lcPlayback).noquote() << "changing the speed failed:" << message;
    QMetaObject::invokeMethod(this, [this, message] { Q_EMIT failed(message); }, Qt::QueuedConnection);
}

void SoundServerPlayback::run(QString url)
{
    QString error;
    std::unique_ptr<platform::AudioDecoder> decoder = m_decoders(url, &m_cancel, &error);
    if (!decoder) {
        if (!m_cancel)
            reportFailure(error);
        return;
    }
    std::unique_ptr<platform::AudioOutput> output = m_outputs();
    if (!output || !output->open(outputRate, &error)) {
        reportFailure(error);
        return;
    }
    const double duration = decoder->durationSeconds();
    {
        std::lock_guard lock(m_mutex);
        m_output = output.get();
        m_duration = duration;
    }
    QMetaObject::invokeMethod(this, [this, duration] { Q_EMIT ready(duration); }, Qt::QueuedConnection);

    std::vector<float> pending;
    size_t offset = 0;
    bool corked = false;
    bool ended = false;
    // Loading the tempo module takes longer than the server's buffer lasts,
    // so it loads beside the audio, which plays on at the old speed meanwhile.
    std::thread tempoLoader;
    auto rateChangeDue = [&] { return m_rateChanged && (m_rate == 1.0 || m_tempoPrepared); };
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Idle (paused or at the end) wakes every 50 ms to follow what the
        // server still plays out.
        m_wake.wait_for(lock, std::chrono::milliseconds(50), [&] {
            return m_stop || m_pendingSeek || rateChangeDue() || (m_rateChanged && !tempoLoader.joinable())
                || corked == m_playing || (m_playing && !ended);
        });
        if (m_stop)
            break;
        if (m_rateChanged && !rateChangeDue() && !tempoLoader.joinable()) {
            auto prepare = [this] {
                m_prepareTempo();
                std::lock_guard prepared(m_mutex);
                m_tempoPrepared = true;
                wakeLocked();
            };
            tempoLoader = std::thread(std::move(prepare));
        }
        if (m_pendingSeek) {
            const double target = *m_pendingSeek;
            m_pendingSeek.reset();
            lock.unlock();
            output->flush();
            const bool moved = decoder->seek(target, &error);
            lock.lock();
            if (!moved) {
                reportFailure(error);
                break;
            }
            pending.clear();
            offset = 0;
            ended = false;
            m_segmentStart = target;
            m_segmentFrames = 0;
            m_latency = 0;
            continue;
        }
        if (rateChangeDue()) {
            m_rateChanged = false;
            const double tempo = m_rate;
            lock.unlock();
            const bool changed = decoder->setTempo(tempo, &error);
            lock.lock();
            if (!changed) {
                // The audio goes on at the speed it had.
                reportRateFailure(error);
                continue;
            }
            m_segmentStart = positionLocked();
            m_segmentFrames = 0;
            m_segmentTempo = tempo;
            continue;
        }
        if (corked == m_playing) {
            corked = !m_playing;
            lock.unlock();
            output->setPaused(corked);
            lock.lock();
            continue;
        }
        if (!m_playing || ended) {
            lock.unlock();
            const double latency = output->latencySeconds();
            lock.lock();
            m_latency = latency;
            // Once the last sample was heard the audio stops by itself, so a
            // later seek does not start it again.
            if (ended && m_playing && latency <= 0.001)
                m_playing = false;
            continue;
        }
        lock.unlock();
        if (offset >= pending.size()) {
            pending.clear();
            offset = 0;
            const int read = decoder->read(pending, &error);
            if (read < 0) {
                reportFailure(error);
                lock.lock();
                break;
            }
            if (read == 0) {
                lock.lock();
                ended = true;
                continue;
            }
        }
        const int written = output->write(pending.data() + offset, int(pending.size() - offset));
        const double latency = output->latencySeconds();
        lock.lock();
        if (written < 0) {
            reportFailure(QStringLiteral("the sound server stopped"));
            break;
        }
        offset += size_t(written);
        m_segmentFrames += written;
        m_latency = latency;
    }
    m_output = nullptr;
    lock.unlock();
    if (tempoLoader.joinable())
        tempoLoader.join();
}

} // namespace quillet
