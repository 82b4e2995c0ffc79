#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace quillet {

namespace platform {
class MicrophoneInput;
}

/// Watches a live recording's input: when no audio has come for a while, or
/// the input stopped or the default input changed, it reopens the input on a
/// worker; after a few reopenings that bring nothing it gives the capture up
/// for dead. Main thread.
class LiveCaptureWatchdog : public QObject
{
    Q_OBJECT
public:
    /// Seconds without audio after which the input counts as stalled.
    static constexpr double stallThreshold = 3.0;
    /// Reopenings of a stalled input before it counts as dead.
    static constexpr int maxRecoveryAttempts = 3;

    /// The recording it watches, and what it may do to the input.
    struct Hooks
    {
        /// Seconds on a monotonic clock.
        std::function<double()> clock;
        /// When the recording's audio last started flowing (its start or
        /// resume), if it has: the stall is measured from it until any
        /// progress is known.
        std::function<std::optional<double>()> startedAt;
        std::function<bool()> isRecording;
        std::function<bool()> isPaused;
        /// A stop is ending the capture.
        std::function<bool()> isStopping;
        /// Bytes the input has handed over so far.
        std::function<qint64()> capturedBytes;
        /// The input runs, or a worker is starting it.
        std::function<bool()> inputRunningOrStarting;
        /// Makes a new tap for the input; whether there is an input to reopen.
        std::function<bool()> prepareInput;
        /// Reopens the input on a worker; whether it runs.
        std::function<QCoro::Task<bool>(QString *error)> reopenInput;
        std::function<void(const QString &event, QMap<QString, QString> fields)> report;
        /// No audio came despite every reopening.
        std::function<void()> captureDead;
    };

    explicit LiveCaptureWatchdog(Hooks hooks, QObject *parent = nullptr);

    /// Starts watching a recording whose audio starts flowing `now`; the
    /// timer runs only when `runTimer` (tests tick it themselves).
    void watch(platform::MicrophoneInput *input, double now, bool runTimer);
    /// Audio counts as flowing again from `now` (a resume), with `bytes` so
    /// far when known.
    void restartFrom(double now, std::optional<qint64> bytes);
    /// Stops the timer and no longer listens to the input.
    void stopWatching();
    /// Drops a reopening under way: the recording it was for is gone.
    void forget();

    /// Whether the input is being reopened on a worker.
    [[nodiscard]] bool isRecovering() const { return m_recovering; }

    /// One look at the input; the timer calls it, tests too.
    void tick();

Q_SIGNALS:
    /// The watchdog's timer went off (after `tick`); other periodic checks of
    /// the recording ride on it.
    void beat();

private:
    QCoro::Task<void> recover();
    void onInputStopped();
    void onDefaultInputChanged();

    Hooks m_hooks;
    QTimer m_timer;
    QList<QMetaObject::Connection> m_inputObservers;
    qint64 m_lastProgressBytes = 0;
    std::optional<double> m_lastProgressAt;
    int m_attempts = 0;
    bool m_recovering = false;
    // Moves on at every `forget`: a reopening that awaited across one is dropped.
    quint64 m_epoch = 0;
};

} // namespace quillet
