#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QTimer;

namespace quillet {

class AudioPlayback;

/// Playback of one recording's audio on the recording page: load an address,
/// play and pause at a chosen rate, seek exactly, scrub. The state it
/// publishes is what the player view draws.
class AudioPlayerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    /// The position shown; during a scrub, the position under the pointer.
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    /// The length given to load(), replaced by the audio's own once known.
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    /// Text of the last load failure; empty for none.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    /// The user drags the position; periodic position updates are ignored meanwhile.
    Q_PROPERTY(bool isScrubbing READ isScrubbing WRITE setScrubbing NOTIFY isScrubbingChanged)
    /// The rate playback starts at (0.75 to 2); survives loads and teardowns.
    Q_PROPERTY(double playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)
    /// A player exists: between load() and teardown().
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY hasPlayerChanged)
public:
    /// Makes the playback engine of each load.
    using PlaybackFactory = std::function<std::unique_ptr<AudioPlayback>()>;

    /// A model that plays through the sound server.
    explicit AudioPlayerModel(QObject *parent = nullptr);
    /// A model whose loads use engines made by `factory`.
    explicit AudioPlayerModel(PlaybackFactory factory, QObject *parent = nullptr);
    ~AudioPlayerModel() override;

    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    [[nodiscard]] double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    [[nodiscard]] double duration() const { return m_duration; }
    [[nodiscard]] bool isReady() const { return m_isReady; }
    [[nodiscard]] QString loadError() const { return m_loadError; }
    [[nodiscard]] bool isScrubbing() const { return m_isScrubbing; }
    void setScrubbing(bool scrubbing);
    [[nodiscard]] double playbackRate() const { return m_playbackRate; }
    void setPlaybackRate(double rate);
    [[nodiscard]] bool hasPlayer() const { return m_playback != nullptr; }

    /// Starts loading `url` (http, https or file); `durationSeconds` is shown
    /// until the audio states its own length.
    Q_INVOKABLE void load(const QString &url, double durationSeconds);
    /// Pauses when playing, else plays at `playbackRate` (from the start when at the end).
    Q_INVOKABLE void togglePlay();
    /// Moves exactly to `seconds` and makes sure the audio plays.
    Q_INVOKABLE void seek(double seconds);
    /// Ends a scrub: moves the audio to `currentTime` without changing play or pause.
    Q_INVOKABLE void endScrub();
    /// Stops and releases the player.
    Q_INVOKABLE void teardown();
    /// No fresh address came after `addressRefused`: the load failed.
    Q_INVOKABLE void freshAddressFailed();

    /// Moves exactly to `seconds`, clamped to 0 … duration, without changing play
    /// or pause; nothing without a player.
    Q_INVOKABLE void exactSeek(double seconds);
    /// The skip buttons: 15 seconds back or forward.
    Q_INVOKABLE void skipBackward();
    Q_INVOKABLE void skipForward();
    /// A rate button: the new rate, applied at once when playing.
    Q_INVOKABLE void selectRate(double rate);
    /// The waveform drag: `fraction` of the length; `dragging` false at its end.
    Q_INVOKABLE void scrub(double fraction, bool dragging);
    /// Keyboard or assistive adjustment: `steps` times 5 seconds, playback unchanged.
    Q_INVOKABLE void adjust(int steps);

    /// How often the position is read while a player exists.
    void setPositionInterval(int milliseconds);
    /// The engines of later loads are made by `factory`.
    void setPlaybackFactory(PlaybackFactory factory) { m_factory = std::move(factory); }

Q_SIGNALS:
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void isReadyChanged();
    void loadErrorChanged();
    void isScrubbingChanged();
    void playbackRateChanged();
    void hasPlayerChanged();
    /// The server refused the address (a signed address expires): the next
    /// load, of a fresh address, goes on from the position, playing if it
    /// played. Asked once per address; a fresh address refused in turn
    /// fails the load.
    void addressRefused();

private:
    void setPlaying(bool playing);
    void setDuration(double seconds);
    void setReady(bool ready);
    void setLoadError(const QString &error);
    void fail(const QString &message);
    void clearRateError();
    void readPosition();
    [[nodiscard]] double clampToDuration(double seconds) const;

    PlaybackFactory m_factory;
    std::unique_ptr<AudioPlayback> m_playback;
    QTimer *m_positionTimer = nullptr;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_isReady = false;
    QString m_loadError;
    bool m_isScrubbing = false;
    double m_playbackRate = 1.0;
    // A fresh address was asked for since the audio last opened, and the
    // next load is to resume where the refused one stood.
    bool m_freshAddressAsked = false;
    bool m_resumeWanted = false;
    // The speed the engine last said it plays at.
    double m_engineRate = 1.0;
    // The message shown is a refused speed's, not a load failure's.
    bool m_rateErrorShown = false;
    // The audio played out, wherever the length it stated put its end.
    bool m_playedOut = false;
};

} // namespace quillet
