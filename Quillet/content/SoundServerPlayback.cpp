#include "content/SoundServerPlayback.h"

#include "platform/Background.h"

#include "platform/AudioOutput.h"
#include "platform/MediaLibrary.h"
#include "platform/MediaModule.h"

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

std::shared_ptr<const void> holdTempoModule()
{
    // A failure is reported when the decoder asks for the module.
    QString ignored;
    return platform::TempoLibrary::hold(&ignored);
}

// How long a paused player keeps its decoder: a pause of a few seconds
// resumes at once, a page left open lets the media libraries go.
constexpr std::chrono::seconds releaseAfterPause(30);

} // namespace

std::unique_ptr<AudioPlayback> makeSoundServerPlayback()
{
    return std::make_unique<SoundServerPlayback>();
}

SoundServerPlayback::SoundServerPlayback(QObject *parent)
    : SoundServerPlayback(&openWithMediaModule, &platform::makePulseAudioOutput, &holdTempoModule, parent)
{
    releaseWhenIdle(releaseAfterPause);
}

SoundServerPlayback::SoundServerPlayback(DecoderFactory decoders, OutputFactory outputs, QObject *parent)
    : SoundServerPlayback(std::move(decoders), std::move(outputs), TempoPreparer(), parent)
{ }

SoundServerPlayback::SoundServerPlayback(
    DecoderFactory decoders, OutputFactory outputs, TempoPreparer prepareTempo, QObject *parent)
    : AudioPlayback(parent)
    , m_decoders(std::move(decoders))
    , m_outputs(std::move(outputs))
    , m_prepareTempo(std::move(prepareTempo))
    , m_tempoPrepared(!m_prepareTempo)
{ }

SoundServerPlayback::~SoundServerPlayback()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void SoundServerPlayback::releaseWhenIdle(std::chrono::milliseconds afterPause, Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_releaseAfterPause = afterPause;
    m_clock = std::move(clock);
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
    m_queuedTempo = 0;
    m_latency = 0;
    wakeLocked();
}

double SoundServerPlayback::positionLocked() const
{
    // The server plays the newest samples last: what it still holds is the
    // segment's latest output, then output of the speed before.
    const double written = double(m_segmentFrames) / outputRate;
    if (m_latency <= written)
        return m_segmentStart + (written - m_latency) * m_segmentTempo;
    return m_segmentStart - (m_latency - written) * m_queuedTempo;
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
    if (message == platform::addressRefusedMessage()) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT refused(); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT failed(loadFailed); }, Qt::QueuedConnection);
}

void SoundServerPlayback::reportRateFailure(const QString &message, double refused, double playing)
{
    qCWarning(lcPlayback).noquote() << "changing the speed failed:" << message;
    QMetaObject::invokeMethod(
        this, [this, message, refused, playing] { Q_EMIT rateFailed(message, refused, playing); },
        Qt::QueuedConnection);
}

void SoundServerPlayback::reportRateApplied(double rate)
{
    QMetaObject::invokeMethod(
        this, [this, rate] { Q_EMIT rateApplied(rate); }, Qt::QueuedConnection);
}

void SoundServerPlayback::settleRateLocked(double playing)
{
    // Unless a newer speed is already asked for, the speed asked for is the
    // one that plays, so asking for the refused one again tries it again.
    if (!m_rateChanged)
        m_rate = playing;
}

void SoundServerPlayback::run(QString url)
{
    for (bool reopening = false;; reopening = true) {
        const bool released = playUntilIdle(url, reopening);
        // What kept the tempo module loaded goes with the decoder, on this
        // thread: unloading a module is no work for the interface thread.
        std::unique_lock lock(m_mutex);
        std::shared_ptr<const void> tempoHold = std::move(m_tempoHold);
        m_tempoPrepared = !m_prepareTempo;
        lock.unlock();
        tempoHold.reset();
        if (!released)
            return;
        // Nothing but playing needs the decoder again; a seek or a rate
        // change meanwhile only moves where and how it resumes.
        lock.lock();
        m_wake.wait(lock, [this] { return m_stop || m_playing; });
        if (m_stop)
            return;
    }
}

bool SoundServerPlayback::resumeAt(platform::AudioDecoder &decoder, QString *error)
{
    std::unique_lock lock(m_mutex);
    const double target = m_segmentStart;
    double tempo = m_rate;
    m_pendingSeek.reset();
    m_rateChanged = false;
    lock.unlock();
    if (target > 0 && !decoder.seek(target, error))
        return false;
    QString rateError;
    const double asked = tempo;
    const bool refused = tempo != 1.0 && !decoder.setTempo(tempo, &rateError);
    if (refused)
        tempo = 1.0;
    lock.lock();
    if (refused) {
        reportRateFailure(rateError, asked, tempo);
        settleRateLocked(tempo);
    } else if (tempo != 1.0) {
        reportRateApplied(tempo);
    }
    m_segmentStart = target;
    m_segmentFrames = 0;
    m_segmentTempo = tempo;
    m_queuedTempo = 0;
    m_latency = 0;
    if (tempo != 1.0)
        m_tempoPrepared = true;
    return true;
}

bool SoundServerPlayback::idleLongEnough(
    bool played, std::optional<std::chrono::steady_clock::time_point> &idleSince) const
{
    if (!m_releaseAfterPause)
        return false;
    const auto now = m_clock();
    if (!idleSince)
        idleSince = now;
    return !played || now - *idleSince >= *m_releaseAfterPause;
}

bool SoundServerPlayback::playUntilIdle(const QString &url, bool reopening)
{
    QString error;
    std::unique_ptr<platform::AudioDecoder> decoder = m_decoders(url, &m_cancel, &error);
    if (!decoder) {
        if (!m_cancel)
            reportFailure(error);
        return false;
    }
    // Closed while the file was opening: no stream to the sound server for it.
    if (m_cancel)
        return false;
    if (reopening && !resumeAt(*decoder, &error)) {
        reportFailure(error);
        return false;
    }
    std::unique_ptr<platform::AudioOutput> output = m_outputs();
    if (!output || !output->open(outputRate, &error)) {
        reportFailure(error);
        return false;
    }
    const double duration = reopening ? m_duration : decoder->durationSeconds();
    {
        std::lock_guard lock(m_mutex);
        m_output = output.get();
        m_duration = duration;
    }
    if (!reopening)
        QMetaObject::invokeMethod(
            this, [this, duration] { Q_EMIT ready(duration); }, Qt::QueuedConnection);

    std::vector<float> pending;
    size_t offset = 0;
    bool corked = false;
    bool ended = false;
    bool played = reopening;
    bool released = false;
    std::optional<std::chrono::steady_clock::time_point> idleSince;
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
        if (m_playing) {
            played = true;
            idleSince.reset();
        }
        if (m_rateChanged && !rateChangeDue() && !tempoLoader.joinable()) {
            auto prepare = [this] {
                std::shared_ptr<const void> hold = m_prepareTempo();
                std::lock_guard prepared(m_mutex);
                m_tempoHold = std::move(hold);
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
            m_queuedTempo = 0;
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
                reportRateFailure(error, tempo, m_segmentTempo);
                settleRateLocked(m_segmentTempo);
                continue;
            }
            reportRateApplied(tempo);
            // The new segment starts where the media written so far ends.
            m_segmentStart += double(m_segmentFrames) / outputRate * m_segmentTempo;
            m_segmentFrames = 0;
            m_queuedTempo = m_segmentTempo;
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
            if (ended && m_playing && latency <= 0.001) {
                m_playing = false;
                QMetaObject::invokeMethod(
                    this, [this] { Q_EMIT this->ended(); }, Qt::QueuedConnection);
            }
            if (!m_playing && idleLongEnough(played, idleSince)) {
                // What the server still holds was not heard: it resumes from here.
                m_segmentStart = positionLocked();
                m_segmentFrames = 0;
                m_queuedTempo = 0;
                m_latency = 0;
                released = true;
                break;
            }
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
    // The decoder first, so whoever sees the stream closed sees it gone too.
    decoder.reset();
    output.reset();
    return released;
}

} // namespace quillet
