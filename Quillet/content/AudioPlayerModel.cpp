/*
 * Controls one playback engine at a time and mirrors its state for a view. load() replaces the
 * engine, connects its signals and starts the timer through which readPosition() follows the
 * sound; seeks by the user go through exactSeek(), and teardown() hands the old engine to
 * retire(). When the server refuses an address, m_resumeWanted and m_freshAddressAsked carry the
 * state over to the next load(), which goes on from the same position. m_playbackRate is the speed
 * the user wants and m_engineRate the one the engine last reported, and the two can differ for a
 * while.
 */
#include "content/AudioPlayerModel.h"

#include "content/AudioPlayback.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillet {

namespace {
// How close to the end counts as the end: playback stops there by itself, and
// the next play starts again from the beginning.
constexpr double endMargin = 0.25;
constexpr double skipSeconds = 15;
constexpr double adjustSeconds = 5;
} // namespace

AudioPlayerModel::AudioPlayerModel(QObject *parent)
    : AudioPlayerModel(&makeSoundServerPlayback, parent)
{ }

AudioPlayerModel::AudioPlayerModel(PlaybackFactory factory, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_positionTimer(new QTimer(this))
{
    // Five readings a second unless setPositionInterval() changes it.
    m_positionTimer->setInterval(200);
    connect(m_positionTimer, &QTimer::timeout, this, &AudioPlayerModel::readPosition);
}

namespace {

// The engine may be opening a remote file or waiting on the sound server on
// its own thread; it is let go without holding the interface thread for it.
QCoro::Task<void> retire(std::unique_ptr<AudioPlayback> engine)
{
    // The coroutine owns the engine while this wait lasts, so the model may already be gone.
    co_await engine->shutDown();
    // Later: a teardown can come from inside one of the engine's own signals.
    engine.release()->deleteLater();
}

} // namespace

AudioPlayerModel::~AudioPlayerModel()
{
    if (m_playback) {
        // Disconnected first, so no late signal reaches a model being destroyed. The application
        // is the context of the task, since this object will not live to see its end.
        m_playback->disconnect(this);
        QCoro::connect(retire(std::move(m_playback)), QCoreApplication::instance(), [] {});
    }
}

// Changes only the shown time; exactSeek() is what also moves the engine.
void AudioPlayerModel::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    Q_EMIT currentTimeChanged();
}

void AudioPlayerModel::setScrubbing(bool scrubbing)
{
    if (m_isScrubbing == scrubbing)
        return;
    m_isScrubbing = scrubbing;
    Q_EMIT isScrubbingChanged();
}

void AudioPlayerModel::setPlaybackRate(double rate)
{
    if (m_playbackRate == rate)
        return;
    m_playbackRate = rate;
    Q_EMIT playbackRateChanged();
}

void AudioPlayerModel::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}

void AudioPlayerModel::setDuration(double seconds)
{
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    Q_EMIT durationChanged();
}

void AudioPlayerModel::setReady(bool ready)
{
    if (m_isReady == ready)
        return;
    m_isReady = ready;
    Q_EMIT isReadyChanged();
}

void AudioPlayerModel::setLoadError(const QString &error)
{
    if (m_loadError == error)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

void AudioPlayerModel::setPositionInterval(int milliseconds)
{
    m_positionTimer->setInterval(milliseconds);
}

double AudioPlayerModel::clampToDuration(double seconds) const
{
    // std::min would return m_duration for a NaN argument, sending a bad position to the end
    // instead of the start.
    if (std::isnan(seconds))
        return 0;
    // With a duration of 90, 100 becomes 90 and -5 becomes 0. While the duration is 0, every
    // position becomes 0.
    const double upper = std::min(m_duration, seconds);
    return upper > 0 ? upper : 0.0;
}

void AudioPlayerModel::clearRateError()
{
    // Removes only a message that rateFailed put there; a loading error stays.
    if (!std::exchange(m_rateErrorShown, false))
        return;
    setLoadError({});
}

void AudioPlayerModel::fail(const QString &message)
{
    // Without this, a later change of speed would clear the failure as if it were a speed error.
    m_rateErrorShown = false;
    setLoadError(message.isEmpty() ? QStringLiteral("Couldn't load audio.") : message);
    // Nothing plays on: the button offers Play again.
    setPlaying(false);
}

void AudioPlayerModel::freshAddressFailed()
{
    // Counts only while a refused address waits for its replacement, so a late or repeated call
    // does nothing.
    if (!std::exchange(m_resumeWanted, false))
        return;
    fail({});
}

void AudioPlayerModel::load(const QString &url, double durationSeconds)
{
    // A scheme is required, so a bare "clip.mp3" is rejected. This return comes before any change,
    // leaving the present engine and a pending resume as they were.
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !parsed.isValid() || parsed.scheme().isEmpty()) {
        setLoadError(QStringLiteral("Invalid audio URL."));
        return;
    }
    // The fresh address of a refused one: it goes on from where that stood.
    const bool resuming = std::exchange(m_resumeWanted, false);
    const double resumeAt = m_currentTime;
    // Has to be read before teardown(), which sets m_isPlaying to false.
    const bool resumePlaying = m_isPlaying;
    if (!resuming)
        m_freshAddressAsked = false;
    teardown();
    m_engineRate = 1.0;
    setDuration(durationSeconds);

    std::unique_ptr<AudioPlayback> playback = m_factory ? m_factory() : nullptr;
    if (!playback) {
        setLoadError(QStringLiteral("Couldn't load audio."));
        return;
    }
    m_playback = std::move(playback);
    AudioPlayback *engine = m_playback.get();
    connect(engine, &AudioPlayback::ready, this, [this](double itemDuration) {
        // Once the audio has opened, a later refusal may ask for a fresh address again.
        m_freshAddressAsked = false;
        setReady(true);
        // The audio's own length replaces the one given to load(), but only when it is known.
        if (std::isfinite(itemDuration) && itemDuration > 0)
            setDuration(itemDuration);
    });
    connect(engine, &AudioPlayback::failed, this, &AudioPlayerModel::fail);
    connect(engine, &AudioPlayback::refused, this, [this] {
        // The first refusal sets the flag and asks for an address; a second one before `ready`
        // finds it set and fails, which keeps the two sides from asking each other forever.
        if (std::exchange(m_freshAddressAsked, true)) {
            fail({});
            return;
        }
        // Play stays on (or off) while the fresh address is asked for.
        m_resumeWanted = true;
        // Emitted after m_resumeWanted is set, because a handler may call load() straight from
        // this signal.
        Q_EMIT addressRefused();
    });
    connect(engine, &AudioPlayback::rateFailed, this, [this](const QString &message, double refused, double playing) {
        m_engineRate = playing;
        setLoadError(message.isEmpty() ? QStringLiteral("Couldn't load audio.") : message);
        m_rateErrorShown = true;
        // A speed picked since then is the user's latest word.
        if (m_playbackRate == refused)
            setPlaybackRate(playing);
    });
    connect(engine, &AudioPlayback::rateApplied, this, [this](double rate) {
        m_engineRate = rate;
        // If the user picked 1.5 and then 2, the report for 1.5 leaves the message standing until
        // 2 is applied.
        if (rate == m_playbackRate)
            clearRateError();
    });
    connect(engine, &AudioPlayback::ended, this, [this] {
        // Makes the next togglePlay() seek to the start first, as an engine that has played out
        // plays nothing without a seek.
        m_playedOut = true;
        setPlaying(false);
    });
    Q_EMIT hasPlayerChanged();
    m_positionTimer->start();
    engine->open(parsed);
    // Position and play are requested right after open(), without waiting for `ready`.
    if (resuming) {
        exactSeek(resumeAt);
        if (resumePlaying) {
            engine->play(m_playbackRate);
            setPlaying(true);
        }
    }
}

void AudioPlayerModel::readPosition()
{
    // During a drag the shown time belongs to the user; a reading would pull it back to the sound.
    if (!m_playback || m_isScrubbing)
        return;
    const double position = m_playback->position();
    setCurrentTime(position);
    const double itemDuration = m_playback->itemDuration();
    // For a 60 s clip the button changes at 59.75 s. The engine is not paused here.
    if (std::isfinite(itemDuration) && itemDuration > 0 && position >= itemDuration - endMargin)
        setPlaying(false);
}

void AudioPlayerModel::exactSeek(double seconds)
{
    if (!m_playback)
        return;
    const double target = clampToDuration(seconds);
    m_playedOut = false;
    // Shown at once, without waiting for the next timer reading.
    setCurrentTime(target);
    m_playback->seek(target);
}

// Starting within endMargin of the end rewinds first: with a duration of 60, play at 59.8 starts
// from 0, while at 59.5 it goes on. When the duration is 0, only m_playedOut can cause the rewind.
void AudioPlayerModel::togglePlay()
{
    if (!m_playback)
        return;
    if (m_isPlaying) {
        m_playback->pause();
        setPlaying(false);
        return;
    }
    // Audio can end short of the length its container states; it ended all
    // the same, and plays again from the beginning.
    if (m_playedOut || (m_duration > 0 && m_currentTime >= m_duration - endMargin))
        exactSeek(0);
    m_playback->play(m_playbackRate);
    setPlaying(true);
}

void AudioPlayerModel::seek(double seconds)
{
    // The seek comes before togglePlay(), which tests the new position: a paused player sent to
    // the last quarter second therefore starts from the beginning.
    exactSeek(seconds);
    if (!m_isPlaying)
        togglePlay();
}

void AudioPlayerModel::endScrub()
{
    setScrubbing(false);
    exactSeek(m_currentTime);
}

void AudioPlayerModel::teardown()
{
    m_positionTimer->stop();
    if (m_playback) {
        // Silences the old engine at once, since retire() may take a while to finish.
        // Disconnecting then keeps its late signals from changing the state of the next one.
        m_playback->pause();
        m_playback->disconnect(this);
        QCoro::connect(retire(std::move(m_playback)), QCoreApplication::instance(), [] {});
        Q_EMIT hasPlayerChanged();
    }
    m_playedOut = false;
    setPlaying(false);
}

void AudioPlayerModel::skipBackward()
{
    exactSeek(std::max(0.0, m_currentTime - skipSeconds));
}

void AudioPlayerModel::skipForward()
{
    // From 50 s of 60 this lands on 60, not 65.
    exactSeek(std::min(m_currentTime + skipSeconds, m_duration));
}

void AudioPlayerModel::selectRate(double rate)
{
    setPlaybackRate(rate);
    // The speed that plays needs no change, so nothing can refuse it.
    if (rate == m_engineRate)
        clearRateError();
    // While paused the speed is only stored; the next play() passes it on.
    if (m_isPlaying && m_playback)
        m_playback->setRate(rate);
}

void AudioPlayerModel::scrub(double fraction, bool dragging)
{
    // Half of a 60 s track gives 30; fractions below 0 or above 1 end up at the nearer end.
    const double target = clampToDuration(fraction * std::max(m_duration, 0.1));
    // A drag moves only the shown time, and the engine seeks once, on release, through endScrub().
    if (dragging) {
        setScrubbing(true);
        setCurrentTime(target);
        return;
    }
    setCurrentTime(target);
    endScrub();
}

void AudioPlayerModel::adjust(int steps)
{
    // Only the sign of `steps` counts: 1 and 3 both move 5 s forward, and 0 does nothing.
    if (steps > 0)
        exactSeek(std::min(m_currentTime + adjustSeconds, std::max(m_duration, 0.1)));
    else if (steps < 0)
        exactSeek(std::max(m_currentTime - adjustSeconds, 0.0));
}

} // namespace quillet
