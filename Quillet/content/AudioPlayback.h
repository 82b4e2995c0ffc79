#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>

namespace quillet {

/// One opened piece of audio that plays out: the engine behind
/// AudioPlayerModel. Opening is asynchronous; the rest takes effect at once.
class AudioPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts opening `url`; `ready` or `failed` follows, on this object's thread.
    virtual void open(const QUrl &url) = 0;
    /// Starts or resumes playing at `rate` (pitch kept).
    virtual void play(double rate) = 0;
    virtual void pause() = 0;
    /// Changes the rate; a paused engine stays paused.
    virtual void setRate(double rate) = 0;
    /// Moves exactly to `seconds`; playing or paused stays as it was.
    virtual void seek(double seconds) = 0;
    /// The position that is being heard, in seconds.
    [[nodiscard]] virtual double position() const = 0;
    /// The audio's own length; not finite or 0 while unknown.
    [[nodiscard]] virtual double itemDuration() const = 0;
    /// Stops for good and waits, off the interface thread, for whatever the
    /// engine runs on its own; afterwards its destructor does not wait.
    virtual QCoro::Task<void> shutDown() { co_return; }

Q_SIGNALS:
    /// The audio can play; `durationSeconds` as itemDuration().
    void ready(double durationSeconds);
    /// Opening or decoding failed: the audio does not play on; `message` is
    /// for the user.
    void failed(const QString &message);
    /// The server refused the audio's address (a signed address expires):
    /// the audio does not play on, but may from a fresh address.
    void refused();
    /// The rate `refused` could not be had: the audio goes on at `playing`.
    void rateFailed(const QString &message, double refused, double playing);
    /// The audio plays at `rate` from now on, as asked.
    void rateApplied(double rate);
    /// The audio played out and stopped by itself, wherever its stated length
    /// put the end: a play without a seek first plays nothing.
    void ended();
};

/// The engine that decodes with the media module and plays through the sound
/// server; null when playback is unavailable on this system.
[[nodiscard]] std::unique_ptr<AudioPlayback> makeSoundServerPlayback();

} // namespace quillet
