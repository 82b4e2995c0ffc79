#include "live/LiveCaptureModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "session/ProcessingWatch.h"
#include "core/BackupRecovery.h"
#include "core/Preferences.h"
#include "core/RecordingNotifications.h"
#include "capture/SystemAudioToggleModel.h"
#include "live/LocalRecordingBackup.h"

#include <QLoggingCategory>
#include <QTimer>

#include <QCoro/QCoroTimer>

Q_LOGGING_CATEGORY(lcLiveCapture, "com.quillet.macos.liveCapture")

namespace quillet {

namespace {
QPointer<RecordingNotifications> s_notifications;
QPointer<Preferences> s_preferences;
QPointer<BackupRecovery> s_recovery;
std::function<LiveAudioStreamer::Environment()> s_environment;
} // namespace

void LiveCaptureModel::installServices(
    RecordingNotifications *notifications, Preferences *preferences, BackupRecovery *recovery)
{
    s_notifications = notifications;
    s_preferences = preferences;
    s_recovery = recovery;
}

void LiveCaptureModel::setEnvironmentFactory(std::function<LiveAudioStreamer::Environment()> factory)
{
    s_environment = std::move(factory);
}

LiveCaptureModel::LiveCaptureModel(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{ }

// A recording still running when the screen goes (the application quits) is
// not stopped here: the quit path has finalized its backup for the next launch.
LiveCaptureModel::~LiveCaptureModel() = default;

QObject *LiveCaptureModel::preferencesObject() const
{
    return s_preferences.data();
}

void LiveCaptureModel::setAppState(AppState *state)
{
    // The streamer is made once, for the first application state; it is never replaced.
    if (m_appState || !state)
        return;
    m_appState = state;
    m_streamer = new LiveAudioStreamer(
        &state->api(), s_environment ? s_environment() : LiveAudioStreamer::linuxEnvironment(), this);
    connect(m_streamer, &LiveAudioStreamer::finishedChanged, this, &LiveCaptureModel::handleFinished);
    // From its start until the service has all of it, a live recording lives
    // in this screen: a session the service refuses meanwhile ends after it.
    const auto tellRunning = [this] {
        using Phase = LiveAudioStreamer::Phase;
        const Phase phase = m_streamer->phase();
        if (m_appState)
            m_appState->setRecordingRunning(this,
                phase == Phase::Requesting || phase == Phase::Connecting || phase == Phase::Recording
                    || (phase == Phase::Processing && !m_streamer->finished()));
    };
    connect(m_streamer, &LiveAudioStreamer::phaseChanged, this, tellRunning);
    connect(m_streamer, &LiveAudioStreamer::finishedChanged, this, tellRunning);
    // A recording kept only here, or saved without the service's word that
    // it has all the audio, is offered for recovery at once.
    const auto offer = [] {
        if (s_recovery)
            QCoro::connect(s_recovery->scan(), s_recovery.data(), [] {});
    };
    connect(m_streamer, &LiveAudioStreamer::savedLocally, this, offer);
    connect(m_streamer, &LiveAudioStreamer::leftForRecovery, this, offer);
    connect(m_streamer, &LiveAudioStreamer::emptyRecordingRemoved, this, [this] {
        if (m_appState)
            m_appState->renewLibraryRefreshToken();
    });
    Q_EMIT streamerChanged();
}

void LiveCaptureModel::setUseCase(const QString &wire)
{
    if (wire == m_useCase || !quilletkit::fromWire<quilletkit::UseCaseType>(wire))
        return;
    m_useCase = wire;
    Q_EMIT choicesChanged();
}

void LiveCaptureModel::setLanguage(const QString &code)
{
    if (code == m_language || (!code.isEmpty() && !quilletkit::fromWire<quilletkit::Language>(code)))
        return;
    m_language = code;
    Q_EMIT choicesChanged();
}

void LiveCaptureModel::setSystemAudio(SystemAudioToggleModel *model)
{
    if (model == m_systemAudio)
        return;
    m_systemAudio = model;
    Q_EMIT choicesChanged();
}

QString LiveCaptureModel::defaultTitle(const QString &useCaseWire, const QDateTime &when)
{
    return liveRecordingTitle(useCaseWire, when);
}

void LiveCaptureModel::startRecording()
{
    const QString title = defaultTitle(m_useCase, m_clock());
    m_currentTitle = title;
    Q_EMIT currentTitleChanged();
    beginStart(
        quilletkit::fromWire<quilletkit::UseCaseType>(m_useCase).value_or(quilletkit::UseCaseType::meeting), title);
}

void LiveCaptureModel::recordMeeting(const QString &title)
{
    m_currentTitle = title;
    Q_EMIT currentTitleChanged();
    beginStart(quilletkit::UseCaseType::meeting, title);
}

void LiveCaptureModel::beginStart(quilletkit::UseCaseType useCase, const QString &title)
{
    if (!m_streamer || m_streamer->phase() != LiveAudioStreamer::Phase::Idle)
        return;
    const std::optional<QString> language = m_language.isEmpty() ? std::nullopt : std::optional(m_language);
    QCoro::connect(m_streamer->start(useCase, title, language, chosenSystemAudio()), this, [] {});
}

std::optional<AudioCaptureTarget> LiveCaptureModel::chosenSystemAudio() const
{
    // This screen's own choice, as its picker shows it.
    return m_systemAudio ? m_systemAudio->target() : std::nullopt;
}

void LiveCaptureModel::togglePause()
{
    if (!m_streamer)
        return;
    if (m_streamer->isPaused())
        m_streamer->resume();
    else
        m_streamer->pause();
}

void LiveCaptureModel::stopAndSave()
{
    if (m_streamer)
        m_streamer->stopLater();
}

void LiveCaptureModel::tryAgain()
{
    if (m_streamer)
        m_streamer->reset();
}

void LiveCaptureModel::handleFinished()
{
    if (!m_streamer || !m_streamer->finished())
        return;
    const auto id = m_streamer->recordingId();
    if (!id)
        return;
    // Finished streaming is not ready: the service still transcribes and
    // summarizes. It is announced once the service says so.
    QCoro::connect(announceWhenProcessed(*id, m_currentTitle), this, [] {});
    QTimer::singleShot(m_outcomeDelay, this, [this, recordingId = *id] { openFinishedRecording(recordingId); });
}

QCoro::Task<void> LiveCaptureModel::announceWhenProcessed(QString recordingId, QString title)
{
    // Each finished recording is followed on its own: the screen is back at
    // its setup a second later, and the next recording may finish meanwhile.
    QPointer<LiveCaptureModel> self(this);
    ProcessingWatch watch;
    watch.recordingId = std::move(recordingId);
    watch.title = std::move(title);
    watch.pollInterval = m_statusPollInterval;
    watch.alive = [self] { return !self.isNull(); };
    watch.api = [self]() -> APIClient * { return self && self->m_appState ? &self->m_appState->api() : nullptr; };
    watch.notifications = [] { return s_notifications.data(); };
    watch.log = lcLiveCapture;
    co_await followProcessing(std::move(watch));
}

void LiveCaptureModel::openFinishedRecording(const QString &recordingId)
{
    if (m_appState) {
        m_appState->setPendingRecordingToOpen(recordingId);
        m_appState->renewLibraryRefreshToken();
    }
    if (m_streamer)
        m_streamer->reset();
}

} // namespace quillet
