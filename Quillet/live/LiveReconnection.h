#pragma once

#include "quilletkit/WireVocabulary.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace quillet {

class APIClient;

/// Brings a live recording's connection back after it broke: a few attempts,
/// further apart each time. An attempt first goes back to the same recording
/// when the service still takes audio for it; otherwise it makes a recording
/// that continues it and goes on there. When every attempt fails the
/// recording is given up. Main thread.
class LiveReconnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxAttempts = 5;
    /// Seconds each request of an attempt may take.
    static constexpr double requestTimeout = 10;

    /// What a continuation is made from.
    struct Details
    {
        std::optional<QString> recordingId;
        QString title;
        quilletkit::UseCaseType useCase = quilletkit::UseCaseType::meeting;
        std::optional<QString> language;
        /// The last recording of the chain this one continues.
        std::optional<QString> continues;
        /// A socket of the recording has opened: the service may hold some
        /// of its audio. One that never did is tried again as itself only.
        bool socketOpened = true;
    };

    /// The recording it reconnects, and what it may do to it.
    struct Hooks
    {
        /// Waits `seconds` between attempts.
        std::function<QCoro::Task<void>(double seconds)> sleep;
        std::function<bool()> isRecording;
        /// Recording, with audio to send.
        std::function<bool()> canCarryOn;
        std::function<Details()> details;
        /// Tells whether a reconnection runs.
        std::function<void(bool)> publishReconnecting;
        /// The audio waits (within its cap) until a socket takes it.
        std::function<void()> holdAudio;
        /// Goes on in the same recording on a socket to `url`; whether it
        /// does, known once the socket's handshake is done or has failed.
        std::function<QCoro::Task<bool>(const QUrl &url)> resumeOn;
        /// Goes on in the new recording `id` on a socket to `url`; whether it
        /// does, known once the socket's handshake is done or has failed.
        std::function<QCoro::Task<bool>(const QString &id, const QUrl &url)> continueIn;
        /// Every attempt failed.
        std::function<QCoro::Task<void>()> giveUp;
        std::function<void(const QString &event, QMap<QString, QString> fields)> report;
    };

    LiveReconnection(APIClient *api, Hooks hooks, QObject *parent = nullptr);

    /// Runs the attempts, unless a reconnection of the current recording runs already.
    QCoro::Task<void> run();
    /// The recording is gone: a loop still running for it ends at its next
    /// step and holds back no loop of the next one.
    void forget();

private:
    /// One attempt; `continuation` is the recording this outage created to
    /// go on in, made by the first attempt that needs it and filled by the
    /// attempts after it.
    QCoro::Task<bool> attempt(quint64 epoch, std::optional<QString> &continuation);
    QCoro::Task<bool> resumeSameRecording(QString recordingId, quint64 epoch);
    void setRunning(bool running);

    APIClient *m_api;
    Hooks m_hooks;
    bool m_running = false;
    // Moves on at every `forget`; the loop that runs belongs to `m_runningEpoch`.
    quint64 m_epoch = 0;
    quint64 m_runningEpoch = 0;
};

} // namespace quillet
