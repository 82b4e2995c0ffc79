/*
 * Connects meeting detection, a prompt card, the quick recorder and a small recording window. The
 * detector's polls enter through two callbacks set in attach(): one may show a prompt, the other
 * withdraws it or ends the recording. Accepting a prompt first saves the user's capture and
 * recorder settings, then overwrites them and starts the recorder; the active meeting key, set
 * once recording runs, marks the recording as a meeting's. A phase change away from Recording
 * leads to hideHUD(), which clears that key and puts the saved settings back. Coroutines and
 * deferred callbacks recheck that the coordinator and recorder still exist before using them.
 */
#include "meetings/MeetingRecordingCoordinator.h"

#include "session/AppState.h"
#include "capture/AudioRecorder.h"
#include "platform/Background.h"
#include "recorder/FloatingPanel.h"
#include "meetings/MeetingPromptModel.h"
#include "meetings/MeetingWindowSource.h"
#include "core/Preferences.h"
#include "recorder/QuickRecorderModel.h"
#include "recorder/RecordingHUDModel.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>

Q_LOGGING_CATEGORY(lcMeetingCoordinator, "com.quillet.macos.meetingCoordinator")

namespace quillet {

using Phase = QuickRecorder::Phase;
using quilletkit::UseCaseType;

namespace {

// Starting sizes only: hostView() resizes a panel to its content once the content reports a usable
// size.
constexpr QSize promptSize {330, 110};
constexpr QSize hudSize {240, 40};
constexpr int hudBarCount = 5;
// With the 100 ms refresh, 20 ticks raise the recording window every 2 s.
constexpr int hudFrontEveryTicks = 20;

// Position first, then size: a 330 by 110 card at (1570, 20) gives "{{1570, 20}, {330, 110}}".
QString rectText(const QRect &r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void bringToFront(QWindow *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
}

} // namespace

// Takes the enumerator's name from Qt's meta-object, so Phase::Recording gives "recording";
// renaming an enumerator changes the log text.
QString MeetingRecordingCoordinator::phaseText(Phase phase)
{
    return QString::fromLatin1(QMetaEnum::fromType<Phase>().valueToKey(int(phase))).toLower();
}

// Members are initialised in declaration order, and m_detector comes before m_windows. The
// detector therefore gets its copy of the shared pointer before the parameter is moved from;
// swapping the two declarations would hand it null.
MeetingRecordingCoordinator::MeetingRecordingCoordinator(std::shared_ptr<MeetingWindowSource> windows,
    Preferences &preferences, RecorderFactory makeRecorder, QObject *parent)
    : QObject(parent)
    , m_detector(windows, preferences)
    , m_windows(std::move(windows))
    , m_preferences(preferences)
    , m_makeRecorder(std::move(makeRecorder))
    , m_terminate([] { QCoreApplication::quit(); })
    , m_schedule([](std::chrono::milliseconds delay, QObject *context, std::function<void()> step) {
        // Tied to the context object: if that is destroyed before the delay ends, the step does
        // not run.
        QTimer::singleShot(delay, context, std::move(step));
    })
    , m_sendButton([](QWindow *window, QPointF local, bool press) {
        const QPointF global = window->mapToGlobal(local);
        // The last button argument is the state after the event, so a release names the left
        // button but reports none held.
        QMouseEvent event(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
            press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    })
{
    // One timeout per prompt; showPrompt() starts the timer again for the next one.
    m_promptExpiry.setSingleShot(true);
    m_hudRefresh.setInterval(std::chrono::milliseconds(100));
    // Qt's default coarse timer may drift by about 5 percent, which a precise one avoids.
    m_hudRefresh.setTimerType(Qt::PreciseTimer);
}

MeetingRecordingCoordinator::~MeetingRecordingCoordinator()
{
    // Both callbacks capture this, so they are cleared before anything they use is torn down.
    m_detector.onDetect = nullptr;
    m_detector.onLiveMeetingsChanged = nullptr;
    disconnect(m_phaseConnection);
    // Panels before the engine their content lives in.
    m_promptPanel.reset();
    // m_hudState is declared after this panel and would be destroyed before it, while the panel's
    // content still refers to the model.
    m_hudPanel.reset();
}

// Null when the recorder is gone or is another kind of QuickRecorder. Callers then skip the use
// case and title, and the level reads 0.
QuickRecorderModel *MeetingRecordingCoordinator::quickRecorder() const
{
    return qobject_cast<QuickRecorderModel *>(m_recorder.data());
}

// Accepts a null recorder: detection still starts, but shouldPrompt() turns down every offer.
// Attaching again first drops the phase connection to the earlier recorder.
void MeetingRecordingCoordinator::attach(QuickRecorder *recorder, AppState *appState)
{
    m_recorder = recorder;
    m_appState = appState;
    disconnect(m_phaseConnection);

    // Both callbacks are in place before start(), so no poll can pass unheard.
    m_detector.onDetect = [this](const MeetingCandidate &c) { return shouldPrompt(c); };
    m_detector.onLiveMeetingsChanged = [this](const QSet<QString> &live) { liveMeetingsChanged(live); };
    QCoro::connect(m_detector.start(), this, [] {});
    // The recording window and the prompt follow the user to another desktop.
    m_desktopWatcher = std::make_unique<platform::DesktopSwitchWatcher>();
    connect(m_desktopWatcher.get(), &platform::DesktopSwitchWatcher::desktopChanged, this,
        &MeetingRecordingCoordinator::activeSpaceChanged);

    if (!recorder)
        return;
    // Taken before connecting, so only a real change from the present phase is reported.
    m_lastPhase = recorder->phase();
    m_phaseConnection = connect(recorder, &QuickRecorder::changed, this, [this] {
        if (!m_recorder)
            return;
        const Phase phase = m_recorder->phase();
        // The signal may also come without a new phase; those calls stop here.
        if (phase == m_lastPhase)
            return;
        m_lastPhase = phase;
        // Delivered on a later turn, as the observers of the phase expect: a
        // start that is still returning has set the meeting key by then.
        QMetaObject::invokeMethod(
            this, [this, phase] { recorderPhaseChanged(phase); }, Qt::QueuedConnection);
    });
}

// Gives the reason a meeting can't be recorded now, or nothing when it can. It dereferences
// m_recorder once the user is signed in, so callers check that pointer first.
std::optional<QString> MeetingRecordingCoordinator::gateRefusal() const
{
    if (!m_appState || !m_appState->isSignedIn())
        return signedOutReason;
    if (m_recorder->canStartRecording())
        return std::nullopt;
    // Reached when canStartRecording() is false. The phase then decides: Ready, Done and Failed
    // still pass, while recording, uploading and processing refuse.
    switch (m_recorder->phase()) {
    case Phase::Ready:
    case Phase::Done:
    case Phase::Failed:
        return std::nullopt;
    case Phase::Recording:
        return recordingReason;
    case Phase::Uploading:
    case Phase::Processing:
        return busyReason;
    }
    return busyReason;
}

bool MeetingRecordingCoordinator::shouldPrompt(const MeetingCandidate &candidate)
{
    if (!m_recorder)
        return false;
    // False tells the detector that the offer was not taken.
    if (const auto reason = gateRefusal()) {
        qCInfo(lcMeetingCoordinator, "skipping prompt \u2014 %s", qUtf8Printable(*reason));
        return false;
    }
    showPrompt(candidate);
    return true;
}

void MeetingRecordingCoordinator::setPanelEngine(QQmlEngine *engine)
{
    if (engine == m_panelEngine)
        return;
    // A panel lives in the engine it was made in: those of an engine that
    // goes, go first. Panels made in an engine of our own stay.
    if (m_panelEngine) {
        if (m_promptPanel && m_promptPanel->engine() == m_panelEngine)
            m_promptPanel.reset();
        if (m_hudPanel && m_hudPanel->engine() == m_panelEngine)
            m_hudPanel.reset();
    }
    // Affects panels made from now on; with null, makePanel() falls back to the coordinator's own
    // engine.
    m_panelEngine = engine;
}

std::unique_ptr<FloatingPanel> MeetingRecordingCoordinator::makePanel(QSize size)
{
    if (m_panelEngine)
        return std::make_unique<FloatingPanel>(size, m_panelEngine.data());
    if (!m_engine) {
        // Made once and kept, so later panels share it for as long as no outside engine is set.
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    return std::make_unique<FloatingPanel>(size, m_engine.get());
}

void MeetingRecordingCoordinator::hostView(FloatingPanel &panel, const QString &file, const QVariantMap &properties)
{
    // Must come before setSource(), which creates the root object with these values.
    panel.setInitialProperties(properties);
    panel.setSource(QUrl(QStringLiteral("qrc:/Quillet/") + file));
    if (panel.status() == QQuickView::Error) {
        const auto errors = panel.errors();
        for (const QQmlError &e : errors)
            qCWarning(lcMeetingCoordinator) << e.toString();
        // The errors are logged and the panel keeps its starting size; the caller carries on and
        // shows it.
        return;
    }
    if (QQuickItem *root = panel.rootObject()) {
        // Rounded up so that nothing is cut off: an implicit width of 329.2 gives 330. A size of 1
        // or less in either direction counts as not laid out, and the starting size stays.
        const QSize fitting(int(std::ceil(root->implicitWidth())), int(std::ceil(root->implicitHeight())));
        if (fitting.width() > 1 && fitting.height() > 1)
            panel.resize(fitting);
    }
}

void MeetingRecordingCoordinator::showPrompt(const MeetingCandidate &candidate)
{
    // There is one prompt at a time; this also clears the earlier one's key, timer and missed-poll
    // count.
    dismissPrompt();
    auto panel = makePanel(promptSize);
    // The panel owns the model, so both go together. The lifetime is converted from milliseconds
    // to seconds: 20000 becomes 20.0, matching the expiry timer below.
    auto *prompt = new MeetingPromptModel(candidate, double(m_promptLifetime.count()) / 1000.0, panel.get());
    QPointer<MeetingRecordingCoordinator> self(this);
    // The candidate is captured by value because the caller's reference need not last until a
    // button is pressed.
    prompt->setOnRecord([self, candidate] {
        if (self)
            self->acceptPrompt(candidate);
    });
    prompt->setOnDismiss([self, candidate] {
        if (self)
            self->declinePrompt(candidate);
    });
    hostView(*panel, QStringLiteral("meetings/MeetingPromptView.qml"),
        {{QStringLiteral("prompt"), QVariant::fromValue(prompt)}, {QStringLiteral("cardWidth"), 330},
            {QStringLiteral("remaining"), 1.0}});
    // Placed after hostView(), since the final size decides where the top right position lies.
    panel->placeOnMouseScreen(FloatingPanel::Placement::TopRight);
    bringToFront(panel.get());
    const QRect frame = panel->geometry();
    m_promptPanel = std::move(panel);
    m_promptedMeetingKey = candidate.key;

    // The connection carries its candidate, so one left over would expire an earlier meeting as
    // well.
    m_promptExpiry.disconnect(this);
    connect(&m_promptExpiry, &QTimer::timeout, this, [this, candidate] { expirePrompt(candidate); });
    m_promptExpiry.start(m_promptLifetime);
    qCInfo(lcMeetingCoordinator, "prompt shown for %s frame=%s", qUtf8Printable(candidate.appName),
        qUtf8Printable(rectText(frame)));
    Q_EMIT promptChanged();
}

// Closes the prompt without marking its meeting as handled; callers that want it kept from being
// offered again call markHandled() themselves. With no panel open it still clears the state but
// emits nothing.
void MeetingRecordingCoordinator::dismissPrompt()
{
    m_promptExpiry.stop();
    m_promptExpiry.disconnect(this);
    m_promptedMeetingKey.reset();
    m_promptWithdrawTracker.reset();
    // The member is emptied before the panel hides, so promptPanel() is already null for listeners
    // of the signal.
    if (auto panel = std::move(m_promptPanel)) {
        panel->hide();
        // The press that brought us here is still being delivered to it.
        panel.release()->deleteLater();
        Q_EMIT promptChanged();
    }
}

void MeetingRecordingCoordinator::declinePrompt(const MeetingCandidate &candidate)
{
    // Marked before the prompt closes; the same path serves the button and the expiry.
    m_detector.markHandled(candidate.key);
    dismissPrompt();
}

void MeetingRecordingCoordinator::expirePrompt(const MeetingCandidate &candidate)
{
    declinePrompt(candidate);
}

void MeetingRecordingCoordinator::acceptPrompt(const MeetingCandidate &candidate)
{
    if (!m_recorder)
        return;
    // Checked again because the recorder may have become busy, or the user signed out, while the
    // card was up.
    if (const auto reason = gateRefusal()) {
        qCInfo(lcMeetingCoordinator, "prompt Record ignored \u2014 %s", qUtf8Printable(*reason));
        m_detector.markHandled(candidate.key);
        dismissPrompt();
        return;
    }
    dismissPrompt();

    // Saved only when no earlier save is waiting. Otherwise the values a meeting had set would be
    // taken for the user's own and later restored as such.
    if (!m_systemAudioOverride) {
        m_systemAudioOverride = SystemAudioOverride {m_preferences.boolean(captureSettings::enabledKey),
            captureSettings::savedTarget(m_preferences), candidate.bundleID};
    }
    // From here the preferences hold the meeting's values; the save above has to come first.
    m_preferences.setValue(captureSettings::enabledKey, true);
    captureSettings::saveTarget(m_preferences, SavedCaptureTarget {candidate.bundleID, candidate.appName});

    if (QuickRecorderModel *model = quickRecorder()) {
        // As with the audio settings, the first save is kept, so the user's own use case is not
        // replaced by "meeting".
        if (!m_recorderOverride)
            m_recorderOverride
                = MeetingRecorderOverride {model->selectedUseCase(), UseCaseType::meeting, candidate.meetingName};
        model->setSelectedUseCase(UseCaseType::meeting);
        model->setPendingTitleOverride(candidate.meetingName);
    }
    QCoro::connect(startMeetingRecording(candidate), this, [] {});
}

// The candidate is taken by value: the coroutine is suspended while the recorder starts, and a
// reference could dangle by then.
QCoro::Task<void> MeetingRecordingCoordinator::startMeetingRecording(MeetingCandidate candidate)
{
    QPointer<MeetingRecordingCoordinator> self(this);
    QPointer<QuickRecorder> recorder = m_recorder;
    if (!recorder)
        co_return;
    if (QuickRecorderModel *model = quickRecorder())
        co_await model->start();
    else
        co_await recorder->toggleRecording();
    // The coordinator may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // Success is judged by the phase alone. On any other phase the overrides are undone here,
    // since no recording will run to its end and do it.
    if (!recorder || recorder->phase() != Phase::Recording) {
        qCCritical(lcMeetingCoordinator, "recording failed to start: %s",
            qUtf8Printable(recorder ? phaseText(recorder->phase()) : QStringLiteral("no recorder")));
        restoreSystemAudioOverride();
        restoreRecorderOverride();
        co_return;
    }
    qCInfo(lcMeetingCoordinator, "recording started for %s", qUtf8Printable(candidate.meetingName));
    m_activeMeetingKey = candidate.key;
    // Tells apart two recordings of the same meeting, whose keys are equal;
    // stopIfApplicationQuit() compares it.
    ++m_meetingGeneration;
    m_endTracker.reset();
    showHUD();
}

void MeetingRecordingCoordinator::stopRecordingLater()
{
    if (m_recorder)
        m_recorder->stopLater();
}

// Runs two separate counts over the same polls. At the usual 4 s interval, a prompt is withdrawn
// after 3 missed polls, about 12 s and so within its 20 s lifetime, while a recording ends after
// 150, about 10 minutes. The long wait keeps a meeting window that is briefly out of sight from
// ending the recording.
void MeetingRecordingCoordinator::liveMeetingsChanged(const QSet<QString> &live)
{
    if (m_promptedMeetingKey && m_promptWithdrawTracker.update(m_promptedMeetingKey, live)) {
        qCInfo(lcMeetingCoordinator, "prompt withdrawn \u2014 meeting ended before it was answered");
        // The key is used before dismissPrompt() clears it.
        m_detector.markHandled(*m_promptedMeetingKey);
        dismissPrompt();
    }
    if (!m_recorder || m_recorder->phase() != Phase::Recording) {
        // Absences count only while recording, so a later recording starts from zero.
        m_endTracker.reset();
        return;
    }
    if (m_endTracker.update(m_activeMeetingKey, live)) {
        qCInfo(lcMeetingCoordinator, "meeting ended \u2014 auto-stopping recording");
        // Cleared before the stop takes effect, so a poll that still sees Recording starts no
        // application check for this meeting.
        m_activeMeetingKey.reset();
        stopRecordingLater();
        return;
    }
    // A slow check skips polls rather than piling checks up.
    if (m_activeMeetingKey && !m_checkingApplication)
        QCoro::connect(stopIfApplicationQuit(), this, [] {});
}

// The quick way to end: a closed application stops the recording at once instead of after the 150
// missed polls. The caller must have checked that an active key is set, as the first line
// dereferences it.
QCoro::Task<void> MeetingRecordingCoordinator::stopIfApplicationQuit()
{
    const QString key = *m_activeMeetingKey;
    const int meeting = m_meetingGeneration;
    // The first bar splits the key: "org.example.app|Weekly | sync" gives "org.example.app",
    // whatever the meeting name holds. With no bar, or with one at the start, there is no identity
    // and nothing is checked.
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    const QString identity = bar > 0 ? key.left(bar) : QString();
    if (identity.isEmpty())
        co_return;
    QPointer<MeetingRecordingCoordinator> self(this);
    // Set only after the early return above, which would otherwise leave it on and block every
    // later check.
    m_checkingApplication = true;
    // Looks through every process: on a worker. The source is shared, so it
    // outlives a coordinator that goes first.
    auto check = [windows = m_windows, identity] { return windows->isApplicationRunning(identity); };
    const bool running = co_await inBackground(std::move(check));
    if (!self)
        co_return;
    // Cleared before the result is judged, so the next poll can check again whichever way this one
    // ends.
    m_checkingApplication = false;
    // The meeting may have ended, or the recording stopped, meanwhile.
    if (running || meeting != m_meetingGeneration || m_activeMeetingKey != key || !m_recorder
        || m_recorder->phase() != Phase::Recording)
        co_return;
    qCInfo(lcMeetingCoordinator, "meeting app quit \u2014 auto-stopping recording immediately");
    m_activeMeetingKey.reset();
    m_endTracker.reset();
    stopRecordingLater();
}

void MeetingRecordingCoordinator::recorderPhaseChanged(Phase phase)
{
    if (phase == Phase::Recording) {
        // A recording without a meeting key was not started from a prompt. The open card has lost
        // its purpose, so its meeting counts as handled.
        if (m_promptPanel && !m_activeMeetingKey) {
            if (m_promptedMeetingKey)
                m_detector.markHandled(*m_promptedMeetingKey);
            dismissPrompt();
        }
        return;
    }
    // Every phase other than Recording ends here, even if no recording window was shown, because
    // hideHUD() also restores the settings.
    hideHUD();
}

void MeetingRecordingCoordinator::activeSpaceChanged()
{
    // A window manager keeps a mapped window on the desktop it was shown on;
    // mapping it again puts it on the one now in front.
    for (QWindow *window : {static_cast<QWindow *>(m_hudPanel.get()), static_cast<QWindow *>(m_promptPanel.get())}) {
        // The prompt is last in the list and so is raised last. Panels that don't exist are passed
        // over here and in bringToFront().
        if (window && window->isVisible())
            window->hide();
        bringToFront(window);
    }
}

// Does nothing when the window is already up, so its model and timer are not replaced under it.
void MeetingRecordingCoordinator::showHUD()
{
    if (m_hudPanel || !m_recorder)
        return;
    auto panel = makePanel(hudSize);
    m_hudState = std::make_unique<RecordingHUDModel>();
    QPointer<MeetingRecordingCoordinator> self(this);
    m_hudState->setOnTogglePause([self] {
        if (self && self->m_recorder)
            self->m_recorder->togglePause();
    });
    m_hudState->setOnStop([self] {
        if (self)
            self->stopRecordingLater();
    });
    // Fills the model before the view loads, so the first frame shows real values.
    syncHUD();
    hostView(*panel, QStringLiteral("recorder/RecordingHUDView.qml"),
        {{QStringLiteral("hudModel"), QVariant::fromValue(m_hudState.get())},
            {QStringLiteral("barCount"), hudBarCount}});
    // Uses the position hideHUD() stored last time; the left middle of the mouse's screen serves
    // when none can be restored.
    if (!panel->restoreOrigin(m_preferences, hudOriginKey))
        panel->placeOnMouseScreen(FloatingPanel::Placement::LeftMiddle);
    bringToFront(panel.get());
    m_hudPanel = std::move(panel);
    m_hudRefreshTicks = 0;
    // Without this, each showing would add a connection and refreshHUD() would run several times
    // per tick.
    m_hudRefresh.disconnect(this);
    connect(&m_hudRefresh, &QTimer::timeout, this, &MeetingRecordingCoordinator::refreshHUD);
    m_hudRefresh.start();
    Q_EMIT hudChanged();
}

void MeetingRecordingCoordinator::refreshHUD()
{
    if (!m_hudState || !m_recorder)
        return;
    syncHUD();
    // True on ticks 20, 40 and so on, counted from the moment the window was shown.
    if (++m_hudRefreshTicks % hudFrontEveryTicks == 0)
        bringToFront(m_hudPanel.get());
}

void MeetingRecordingCoordinator::syncHUD()
{
    if (!m_hudState || !m_recorder)
        return;
    m_hudState->setElapsed(m_recorder->elapsed());
    const QuickRecorderModel *model = quickRecorder();
    m_hudState->setLevel(model ? model->recorder()->level() : 0.0);
    m_hudState->setPaused(m_recorder->isPaused());
    m_hudState->setCapturingAppName(m_recorder->confirmedSystemAudioTarget());
    m_hudState->setCaptureFailureNotice(m_recorder->micCaptureNotice());
}

// Does the whole clean-up after a recording, not just the window's. Each part copes with having
// nothing to do, so calling it twice or without a window does no harm.
void MeetingRecordingCoordinator::hideHUD()
{
    m_hudRefresh.stop();
    if (auto panel = std::move(m_hudPanel)) {
        // Read while the panel is still on screen, so a place the user dragged it to is kept for
        // next time.
        m_preferences.setValue(hudOriginKey, FloatingPanel::originText(panel->position()));
        panel->hide();
        panel.release()->deleteLater();
        Q_EMIT hudChanged();
    }
    // Deferred like the panel and queued after it, so the view is deleted before the model it
    // shows.
    if (m_hudState)
        m_hudState.release()->deleteLater();
    m_activeMeetingKey.reset();
    m_endTracker.reset();
    restoreSystemAudioOverride();
    restoreRecorderOverride();
}

void MeetingRecordingCoordinator::restoreSystemAudioOverride()
{
    // Emptied as it is read, so a second call, such as hideHUD() after a failed start, writes
    // nothing.
    const auto saved = std::exchange(m_systemAudioOverride, std::nullopt);
    if (!saved)
        return;
    const auto current = captureSettings::savedTarget(m_preferences);
    // The values now in force are passed in as well, and only the parts that come back set are
    // written.
    const auto restore = saved->restoreValues(m_preferences.boolean(captureSettings::enabledKey),
        current ? std::optional(current->bundleIdentifier) : std::nullopt);
    if (restore.enabled)
        m_preferences.setValue(captureSettings::enabledKey, *restore.enabled);
    // Removal is tested first. In the other case the whole saved target is written back, not just
    // its identifier.
    if (restore.removeTarget)
        captureSettings::saveTarget(m_preferences, std::nullopt);
    else if (restore.targetBundleID)
        captureSettings::saveTarget(m_preferences, saved->savedTarget);
}

// Undoes only what the meeting set and nobody has changed since. If "general" was saved and
// "meeting" is still selected, "general" returns; a use case picked meanwhile stays. Without a
// model the saved values are kept for a later call.
void MeetingRecordingCoordinator::restoreRecorderOverride()
{
    QuickRecorderModel *model = quickRecorder();
    if (!m_recorderOverride || !model)
        return;
    const MeetingRecorderOverride saved = *std::exchange(m_recorderOverride, std::nullopt);
    if (model->selectedUseCase() == saved.appliedUseCase)
        model->setSelectedUseCase(saved.savedUseCase);
    // A title that differs from the meeting's name was set by something else and is left alone.
    if (model->pendingTitleOverride() && *model->pendingTitleOverride() == saved.appliedTitle)
        model->setPendingTitleOverride(std::nullopt);
}

void MeetingRecordingCoordinator::dumpWindows()
{
    m_detector.dumpWindows();
}

} // namespace quillet
