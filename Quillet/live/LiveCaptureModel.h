#pragma once

#include "live/LiveAudioStreamer.h"
#include "capture/SystemAudioToggleModel.h"
#include "session/ProcessingWatch.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace quillet {

class AppState;
class BackupRecovery;
class Preferences;
class RecordingNotifications;

/// The state behind the live screen: the user's choices (use case, language,
/// the system-audio control), the one streamer it keeps for its whole life,
/// and what happens when a live recording is finished: the library opens it,
/// and its processing is followed to the end, announced as the quick
/// recorder announces its recordings.
class LiveCaptureModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY streamerChanged)
    Q_PROPERTY(quillet::LiveAudioStreamer *streamer READ streamer NOTIFY streamerChanged)
    /// Wire string of the chosen use case ("meeting" at first).
    Q_PROPERTY(QString useCase READ useCase WRITE setUseCase NOTIFY choicesChanged)
    /// Two-letter code of the chosen language; empty for automatic detection.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY choicesChanged)
    /// The system-audio control on this screen. A start captures the user's
    /// choice as the preferences hold it, through the process this control
    /// listed when it is the same application.
    Q_PROPERTY(quillet::SystemAudioToggleModel *systemAudio READ systemAudio WRITE setSystemAudio NOTIFY choicesChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentTitleChanged)
    /// The settings the system-audio control writes to (may be null).
    Q_PROPERTY(QObject *preferences READ preferencesObject CONSTANT)
public:
    explicit LiveCaptureModel(QObject *parent = nullptr);
    ~LiveCaptureModel() override;

    /// The application's notifications, settings and backup recovery, handed
    /// to every live screen.
    static void installServices(
        RecordingNotifications *notifications, Preferences *preferences, BackupRecovery *recovery = nullptr);
    /// Tests replace the real microphone, clock and waits.
    static void setEnvironmentFactory(std::function<LiveAudioStreamer::Environment()> factory);
    /// Tests replace the clock that titles recordings and the 1 s delay of the outcome.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setOutcomeDelay(int milliseconds) { m_outcomeDelay = milliseconds; }
    /// Time between two status polls of a finished recording (2.5 s); tests shorten it.
    void setStatusPollInterval(std::chrono::milliseconds interval) { m_statusPollInterval = interval; }

    /// Status polls of a finished recording before it is announced as still processing.
    static constexpr int maxStatusPolls = ProcessingWatch::polls;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    [[nodiscard]] LiveAudioStreamer *streamer() const { return m_streamer; }
    [[nodiscard]] QString useCase() const { return m_useCase; }
    void setUseCase(const QString &wire);
    [[nodiscard]] QString language() const { return m_language; }
    void setLanguage(const QString &code);
    [[nodiscard]] SystemAudioToggleModel *systemAudio() const { return m_systemAudio; }
    void setSystemAudio(SystemAudioToggleModel *model);
    [[nodiscard]] QString currentTitle() const { return m_currentTitle; }
    [[nodiscard]] QObject *preferencesObject() const;

    /// "<use case label> · h:mm AP" at `when`.
    [[nodiscard]] static QString defaultTitle(const QString &useCaseWire, const QDateTime &when);

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void recordMeeting(const QString &title);
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stopAndSave();
    Q_INVOKABLE void tryAgain();

Q_SIGNALS:
    void streamerChanged();
    void choicesChanged();
    void currentTitleChanged();

private:
    void beginStart(quilletkit::UseCaseType useCase, const QString &title);
    [[nodiscard]] std::optional<AudioCaptureTarget> chosenSystemAudio() const;
    void handleFinished();
    void openFinishedRecording(const QString &recordingId);
    /// Polls the recording's processing status until the service says ready
    /// or failed, and announces that; after the last poll, that it is still processing.
    QCoro::Task<void> announceWhenProcessed(QString recordingId, QString title);

    QPointer<AppState> m_appState;
    LiveAudioStreamer *m_streamer = nullptr;
    QString m_useCase = QStringLiteral("meeting");
    QString m_language;
    QPointer<SystemAudioToggleModel> m_systemAudio;
    QString m_currentTitle;
    std::function<QDateTime()> m_clock;
    int m_outcomeDelay = 1000;
    std::chrono::milliseconds m_statusPollInterval {ProcessingWatch::interval};
};

} // namespace quillet
