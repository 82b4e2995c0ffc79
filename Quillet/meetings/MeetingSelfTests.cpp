// The launch-flag self-tests and demonstrations of the meeting coordinator.
// They run inside the real application and report on the coordinator's log.

#include "meetings/MeetingRecordingCoordinator.h"

#include "session/AppState.h"
#include "capture/AudioRecorder.h"
#include "recorder/FloatingPanel.h"
#include "library/MediaDuration.h"
#include "meetings/MeetingPromptModel.h"
#include "capture/DiscardedRecordings.h"
#include "core/Preferences.h"
#include "recorder/QuickRecorderModel.h"
#include "recorder/RecordingHUDModel.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSet>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <cmath>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcMeetingCoordinator)

namespace quillet {

using Phase = QuickRecorder::Phase;
using namespace std::chrono_literals;

namespace {

void report(const QString &line)
{
    // The text is passed as an argument to "%s", so a percent sign in a notice or title is printed
    // and not read as a format. Critical severity keeps the line when filter rules switch off the
    // lower levels.
    qCCritical(lcMeetingCoordinator, "%s", qUtf8Printable(line));
}

QString verdict(bool pass)
{
    return pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString stateText(AudioRecorder::State state)
{
    // Gives the enumerator's own name in lower case, so State::Recording reads "recording". A
    // value the enum does not declare has no key and gives an empty text.
    return QString::fromLatin1(QMetaEnum::fromType<AudioRecorder::State>().valueToKey(int(state))).toLower();
}

// Suspends the calling coroutine while the event loop goes on. Objects may be destroyed in that
// time, so a caller has to check its guarded pointers again after each wait.
QCoro::Task<void> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    // Started before the await, since awaiting a timer that is not running does not wait.
    timer.start(delay);
    co_await timer;
}

// The step is dropped if `context` is destroyed before the delay is over, so a step may capture
// its own context as a plain pointer.
void later(QObject *context, std::chrono::milliseconds delay, std::function<void()> step)
{
    QTimer::singleShot(delay, context, std::move(step));
}

/// Runs a step once every window it watches has drawn a frame since it began
/// watching it; a window that goes holds nothing up. Deletes itself after.
class FirstFrames : public QObject
{
public:
    using QObject::QObject;

    /// Watch `window` before it is shown, or in the turn that shows it.
    void watch(QQuickWindow *window)
    {
        m_waiting.insert(window);
        // A threaded render loop emits frameSwapped from its render thread. With `this` as context
        // the call is delivered in this object's thread, so m_waiting is changed from one thread.
        connect(window, &QQuickWindow::frameSwapped, this, [this, window] { drawn(window); });
        connect(window, &QObject::destroyed, this, [this, window] { drawn(window); });
    }
    // May be called before or after the windows have drawn; if none is left waiting, the step runs
    // inside this call. Call it after the last watch(), or it could run without the later windows.
    void then(std::function<void()> step)
    {
        m_then = std::move(step);
        runIfDrawn();
    }

private:
    void drawn(QQuickWindow *window)
    {
        // Drops both connections, so further frames, or the later destruction of a window that has
        // already drawn, do not come back here.
        disconnect(window, nullptr, this, nullptr);
        m_waiting.remove(window);
        runIfDrawn();
    }
    void runIfDrawn()
    {
        if (!m_waiting.isEmpty() || !m_then)
            return;
        // m_then is emptied before the step is called, so a step that leads back here finds
        // nothing to run and cannot run twice.
        std::exchange(m_then, nullptr)();
        deleteLater();
    }

    QSet<QQuickWindow *> m_waiting;
    std::function<void()> m_then;
};

} // namespace

// Puts the quick recorder's model into five phases in turn, offers the same candidate in each and
// takes the existence of m_promptPanel right after shouldPrompt() as the answer. It needs a
// signed-in account, and each way out emits selfTestFinished().
void MeetingRecordingCoordinator::runGateSelfTest()
{
    QuickRecorderModel *model = quickRecorder();
    if (!model || !m_appState) {
        report(QStringLiteral("SELFTEST gate: coordinator not attached"));
        Q_EMIT selfTestFinished();
        return;
    }
    if (!m_appState->isSignedIn()) {
        report(QStringLiteral("SELFTEST gate: SKIPPED \u2014 signed out, gate can't be exercised"));
        Q_EMIT selfTestFinished();
        return;
    }
    const MeetingCandidate candidate {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"),
        QStringLiteral("Gate self-test"), QStringLiteral("gate-selftest")};
    // The whole phase comes back, with the recording or failure it carried.
    const Phase before = model->phase();
    const QString beforeId = model->resultRecordingId();
    // presentPhase() takes a single detail text, which is the title for Done and the message for
    // the other phases, so the one that fits the current phase is saved.
    const QString beforeDetail = before == Phase::Done ? model->resultTitle() : model->failureMessage();
    const bool beforeKept = model->hasLocalRecording();
    struct Row
    {
        const char *label;
        Phase phase;
        bool expected;
    };
    // A finished, failed or idle recorder must let the prompt through, while a running recording
    // or upload must hold it back. The "uploading" row therefore passes when no panel appears.
    const Row rows[] = {{"ready", Phase::Ready, true}, {"done", Phase::Done, true}, {"failed", Phase::Failed, true},
        {"uploading", Phase::Uploading, false}, {"recording", Phase::Recording, false}};
    bool overall = true;
    for (const Row &row : rows) {
        if (row.phase == Phase::Done)
            model->presentPhase(row.phase, QStringLiteral("selftest"), QStringLiteral("An earlier recording"));
        else
            model->presentPhase(row.phase, {}, QStringLiteral("selftest"));
        shouldPrompt(candidate);
        const bool shown = m_promptPanel != nullptr;
        // Comes after `shown` is read and before the next row, so that a panel from this row is
        // not counted as the next row's prompt.
        dismissPrompt();
        overall = overall && shown == row.expected;
        report(QStringLiteral("SELFTEST gate [%1]: prompt=%2 expected=%3 \u2192 %4")
                   .arg(QLatin1String(row.label), boolText(shown), boolText(row.expected),
                       verdict(shown == row.expected)));
    }
    model->presentPhase(before, beforeId, beforeDetail, beforeKept);
    report(QStringLiteral("SELFTEST gate overall: %1").arg(verdict(overall)));
    Q_EMIT selfTestFinished();
}

// Runs the check on a recorder of its own, apart from m_recorder. Two legs of 2 s around a pause
// of 8 s should give 4.0 s of recording.
void MeetingRecordingCoordinator::runPauseSelfTest(const std::optional<QString> &target)
{
    if (!m_makeRecorder) {
        report(QStringLiteral("SELFTEST pause: could not start \u2014 no recorder"));
        return;
    }
    // Held in a member because the coroutine gets just a raw pointer and goes on long after this
    // function has returned.
    m_pauseTestRecorder = m_makeRecorder();
    QCoro::connect(runPauseSelfTest(target, m_pauseTestRecorder.get(), 2s, 8s, 4.0), this, [] {});
}

// Records for one leg, pauses, resumes for a second leg and stops, then compares the recorder's
// clock and the length of the file with `expectedSeconds`. That value must be twice `leg` in
// seconds, or correct recordings fail.
QCoro::Task<void> MeetingRecordingCoordinator::runPauseSelfTest(std::optional<QString> target, AudioRecorder *recorder,
    std::chrono::milliseconds leg, std::chrono::milliseconds pause, double expectedSeconds)
{
    // Either object can go while the coroutine is suspended, so they are tested after the waits.
    // If one has gone, the test ends without a verdict.
    QPointer<MeetingRecordingCoordinator> self(this);
    QPointer<AudioRecorder> guard(recorder);
    const bool savedEnabled = m_preferences.boolean(captureSettings::enabledKey);
    const auto savedTarget = captureSettings::savedTarget(m_preferences);
    if (target) {
        m_preferences.setValue(captureSettings::enabledKey, true);
        captureSettings::saveTarget(m_preferences, SavedCaptureTarget {*target, *target});
    }
    co_await recorder->start();
    if (!self || !guard)
        co_return;
    // Put back before the state is checked, so a recording that fails to start does not leave the
    // test target in the user's preferences.
    if (target) {
        m_preferences.setValue(captureSettings::enabledKey, savedEnabled);
        captureSettings::saveTarget(m_preferences, savedTarget);
    }
    const auto finish = [&] { Q_EMIT selfTestFinished(); };
    if (recorder->state() != AudioRecorder::State::Recording) {
        report(QStringLiteral("SELFTEST pause: could not start \u2014 %1").arg(stateText(recorder->state())));
        finish();
        co_return;
    }
    report(QStringLiteral("SELFTEST pause: recording path=%1 notice=%2")
               .arg(recorder->isSystemAudioActive() ? QStringLiteral("MIXED (mic+system audio)")
                                                    : QStringLiteral("mic-only"),
                   recorder->systemAudioNotice().isEmpty() ? QStringLiteral("none") : recorder->systemAudioNotice()));
    co_await sleepFor(leg);
    if (!self || !guard)
        co_return;
    // Read just before pause() and again just before resume(). With the default times a frozen
    // clock gives about 2 s twice, while one that runs on gives about 2 and then 10.
    const double elapsedAtPause = recorder->elapsed();
    recorder->pause();
    co_await sleepFor(pause);
    if (!self || !guard)
        co_return;
    const double afterPause = recorder->elapsed();
    // Read before resume(), so that a notice raised after the pause is not blamed on the pause.
    const QString noticeDuringPause = recorder->micCaptureNotice();
    recorder->resume();
    co_await sleepFor(leg);
    if (!self || !guard)
        co_return;
    // The clock and the audio path are read before stop() ends the recording they describe.
    const double finalElapsed = recorder->elapsed();
    const bool mixed = recorder->isSystemAudioActive();
    const auto file = co_await recorder->stop();
    if (!self || !guard)
        co_return;
    if (!file) {
        report(QStringLiteral("SELFTEST pause: stop produced no file"));
        finish();
        co_return;
    }
    // A length that cannot be read becomes NaN, which fails the file check whatever length was
    // expected; a plain 0 would pass for an expected length below 0.9 s. The recorder is not used
    // from here on, so only `self` is tested.
    double fileSeconds = co_await readMediaDuration(*file);
    if (!self)
        co_return;
    // The media module answers 0 for a file it cannot read.
    if (fileSeconds <= 0)
        fileSeconds = std::nan("");
    // Has to follow the reading of the length, which needs the file.
    discardedRecordings::discard(*file);

    const auto two = [](double v) { return QString::number(v, 'f', 2); };
    const double pauseSeconds = double(pause.count()) / 1000.0;
    report(QStringLiteral("SELFTEST pause: elapsedAtPause=%1 afterPause=%2 final=%3 fileSeconds=%4 (expected ~%5; a "
                          "pause that did nothing would give ~%6)")
               .arg(two(elapsedAtPause), two(afterPause), two(finalElapsed), two(fileSeconds), two(expectedSeconds),
                   two(pauseSeconds + expectedSeconds)));
    // The margins allow for timer delay and encoding. With 4 s expected, the clock passes between
    // 3.4 and 4.6 s and the file between 3.1 and 4.9 s, so the 12 s of a pause without effect
    // fails both.
    report(QStringLiteral("SELFTEST pause [path=%1]: timerFrozenWhilePaused=%2 elapsedExcludesPause=%3 "
                          "fileExcludesPausedAudio=%4 watchdogSilentDuringPause=%5")
               .arg(mixed ? QStringLiteral("MIXED") : QStringLiteral("mic-only"),
                   verdict(std::abs(afterPause - elapsedAtPause) < 0.35),
                   verdict(std::abs(finalElapsed - expectedSeconds) < 0.6),
                   verdict(std::isfinite(fileSeconds) && std::abs(fileSeconds - expectedSeconds) < 0.9),
                   verdict(noticeDuringPause.isEmpty())));
    finish();
}

// Starts a recording, by an accepted meeting prompt or directly, and calls m_terminate() while it
// should still be running. There is no verdict in the log: the result is what the recording leaves
// on disk. selfTestFinished() is emitted only if the direct start fails.
void MeetingRecordingCoordinator::runQuitSelfTest(bool viaMeeting)
{
    if (!m_recorder) {
        report(QStringLiteral("SELFTEST quit: coordinator not attached"));
        return;
    }
    QPointer<MeetingRecordingCoordinator> self(this);
    if (viaMeeting) {
        // Accepts a made-up candidate without showing a prompt. Its identity is what the later
        // report of the saved target can be compared with.
        acceptPrompt({QStringLiteral("com.apple.finder"), QStringLiteral("Finder"),
            QStringLiteral("Quit self-test meeting"), QStringLiteral("quit-selftest")});
        later(this, 4s, [this] {
            if (!m_recorder)
                return;
            const auto target = captureSettings::savedTarget(m_preferences);
            report(
                QStringLiteral("SELFTEST quit (meeting path): phase=%1 systemAudioTarget=%2 \u2014 terminating")
                    .arg(phaseText(m_recorder->phase()), target ? target->bundleIdentifier : QStringLiteral("none")));
            m_terminate();
        });
        return;
    }
    // `self` is a parameter and not a capture: a coroutine copies its parameters into its frame,
    // whereas captures live in the lambda object, which is gone at the end of this statement,
    // before the first wait is over.
    QCoro::connect(
        [](QPointer<MeetingRecordingCoordinator> self) -> QCoro::Task<void> {
            QPointer<QuickRecorder> recorder = self->m_recorder;
            if (QuickRecorderModel *model = self->quickRecorder())
                co_await model->start();
            else
                co_await recorder->toggleRecording();
            if (!self || !recorder)
                co_return;
            if (recorder->phase() != Phase::Recording) {
                report(QStringLiteral("SELFTEST quit: could not start \u2014 %1").arg(phaseText(recorder->phase())));
                Q_EMIT self->selfTestFinished();
                co_return;
            }
            co_await sleepFor(2s);
            if (!self)
                co_return;
            report(QStringLiteral(
                "SELFTEST quit: terminating mid-recording; inspect RecordingCache for an .m4a + .json pair"));
            self->m_terminate();
        }(self),
        this, [] {});
}

// Shows the real prompt view and clicks along one row of it until both buttons should have been
// hit, so the test does not depend on their exact positions. Each button's callback only sets a
// flag, and the flags are judged when the sweep ends.
void MeetingRecordingCoordinator::runPromptButtonsSelfTest()
{
    struct Hits
    {
        bool record = false;
        bool dismiss = false;
    };
    // Shared, because the button callbacks and the final report run after this function has
    // returned.
    auto hits = std::make_shared<Hits>();
    std::shared_ptr<FloatingPanel> panel = makePanel(QSize(330, 110));
    auto *prompt = new MeetingPromptModel({QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"),
                                              QStringLiteral("Self-test"), QStringLiteral("selftest")},
        600, panel.get());
    prompt->setOnRecord([hits] {
        hits->record = true;
        report(QStringLiteral("SELFTEST prompt: Record fired"));
    });
    prompt->setOnDismiss([hits] {
        hits->dismiss = true;
        report(QStringLiteral("SELFTEST prompt: Not-now fired"));
    });
    hostView(*panel, QStringLiteral("meetings/MeetingPromptView.qml"),
        {{QStringLiteral("prompt"), QVariant::fromValue(prompt)}, {QStringLiteral("cardWidth"), 330},
            {QStringLiteral("remaining"), 1.0}});
    panel->placeOnMouseScreen(FloatingPanel::Placement::TopRight);
    panel->show();
    panel->raise();
    const int width = panel->width();
    QPointer<MeetingRecordingCoordinator> self(this);
    // The delay gives the panel time to appear before the first click. The step's copy of the
    // shared pointer keeps the panel alive until the sweep has reported.
    m_schedule(400ms, this, [self, panel, width, hits] {
        if (!self)
            return;
        // At the height of 110 asked for, 26 from the bottom edge is 84 from the top.
        self->sweepPromptButtons(panel.get(), 20, width, 26, [self, panel, hits] {
            report(QStringLiteral("SELFTEST prompt buttons: record=%1 notNow=%2")
                       .arg(verdict(hits->record), verdict(hits->dismiss)));
            panel->hide();
            if (self)
                Q_EMIT self->selfTestFinished();
        });
    });
}

// Makes one click, then schedules itself 20 further right until x comes within 20 of the right
// edge. For a width of 330 that is 15 clicks, at 20 to 300. If the panel goes, the remaining
// clicks report an error, but `finished` still runs.
void MeetingRecordingCoordinator::sweepPromptButtons(
    QWindow *panel, int x, int width, int y, std::function<void()> finished)
{
    if (x < width - 20) {
        synthesizeClick(panel, x, y);
        QPointer<QWindow> guard(panel);
        // The 250 ms between clicks is longer than the 80 ms a click is held, so each button is
        // released before the next press.
        m_schedule(250ms, this, [this, guard, x, width, y, finished = std::move(finished)]() mutable {
            sweepPromptButtons(guard.data(), x + 20, width, y, std::move(finished));
        });
        return;
    }
    m_schedule(300ms, this, std::move(finished));
}

// Sends a press now and the release 80 ms later. One click runs at a time and others wait in
// order, so presses and releases of different windows do not mix. `pressed` runs straight after
// the actual press, which lets a caller time its verdict from there even if the click had to wait.
// It is not called when there is no window.
void MeetingRecordingCoordinator::synthesizeClick(QWindow *window, double x, double y, std::function<void()> pressed)
{
    if (!window) {
        report(QStringLiteral("SELFTEST: could not synthesize events"));
        return;
    }
    QPointer<QWindow> guard(window);
    if (m_clicking) {
        m_waitingClicks.push_back([this, guard, x, y, pressed = std::move(pressed)]() mutable {
            if (guard)
                synthesizeClick(guard.data(), x, y, std::move(pressed));
            else
                report(QStringLiteral("SELFTEST: could not synthesize events"));
        });
        return;
    }
    // Counted from the lower-left corner, as the positions in the findings are.
    const QPointF local(x, window->height() - y);
    // A window that refuses focus is only raised, so it is clicked in the inactive state it is
    // made for.
    if (!window->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        window->requestActivate();
    window->raise();
    // Set before the press is sent, so a click requested by a handler of that press is queued.
    m_clicking = true;
    m_sendButton(window, local, true);
    if (pressed)
        pressed();
    // If the window has gone the release is left out, but the queue still moves on.
    m_schedule(80ms, this, [this, guard, local] {
        if (guard)
            m_sendButton(guard.data(), local, false);
        // Cleared before next() runs; otherwise the waiting click would find m_clicking set and
        // queue itself again.
        m_clicking = false;
        if (!m_waitingClicks.empty()) {
            const std::function<void()> next = std::move(m_waitingClicks.front());
            m_waitingClicks.pop_front();
            next();
        }
    });
}

// Shows the recording panel without a recording behind it. Pause just flips the model's flag, Stop
// hides the panel, and m_hudRefresh supplies the elapsed time and a random level.
void MeetingRecordingCoordinator::showDemoHUD()
{
    auto panel = makePanel(QSize(240, 40));
    auto state = std::make_unique<RecordingHUDModel>();
    state->setCapturingAppName(QStringLiteral("Zoom"));
    // The callback is stored in the model it changes, so it refers to it weakly.
    QPointer<RecordingHUDModel> weakState(state.get());
    state->setOnTogglePause([weakState] {
        if (!weakState)
            return;
        weakState->setPaused(!weakState->isPaused());
        report(QStringLiteral("HUD pause tapped \u2192 isPaused=%1").arg(boolText(weakState->isPaused())));
    });
    QPointer<MeetingRecordingCoordinator> self(this);
    state->setOnStop([self] {
        report(QStringLiteral("HUD stop tapped"));
        if (self)
            self->hideHUD();
    });
    hostView(*panel, QStringLiteral("recorder/RecordingHUDView.qml"),
        {{QStringLiteral("hudModel"), QVariant::fromValue(state.get())}, {QStringLiteral("barCount"), 5}});
    panel->placeOnMouseScreen(FloatingPanel::Placement::LeftMiddle);
    panel->show();
    panel->raise();
    // Deleted later and not at once, since this call may come from one of their own handlers. The
    // panel is handed over before the model, so the view goes before the data it shows.
    if (m_hudPanel)
        m_hudPanel.release()->deleteLater();
    if (m_hudState)
        m_hudState.release()->deleteLater();
    m_hudPanel = std::move(panel);
    m_hudState = std::move(state);
    // Without this a second call would leave two connections, and each tick would add 0.2 instead
    // of 0.1.
    m_hudRefresh.disconnect(this);
    connect(&m_hudRefresh, &QTimer::timeout, this, [this] {
        if (!m_hudState || m_hudState->isPaused())
            return;
        // Counts ticks and not real time, so a paused panel keeps its value. The level below lies
        // from 0.05 up to just under 0.9.
        m_hudState->setElapsed(m_hudState->elapsed() + 0.1);
        m_hudState->setLevel(0.05 + QRandomGenerator::global()->generateDouble() * 0.85);
    });
    m_hudRefresh.start();
    Q_EMIT hudChanged();
}

// Clicks the panel's pause button and, for comparison, three plain windows with different flags,
// which show whether synthetic clicks arrive at such windows at all. It ends by starting the
// prompt button test, and that one emits selfTestFinished().
void MeetingRecordingCoordinator::runHUDClickSelfTest()
{
    QPointer<MeetingRecordingCoordinator> self(this);
    // The control windows share the panels' engine.
    makePanel(QSize(1, 1)).reset();
    // Every step is timed from the moment the recording window and the three
    // control windows have drawn their first frame: a window takes no click
    // before it is mapped, laid out and drawn, which on a busy desktop can
    // take longer than the first step's half second.
    auto *frames = new FirstFrames(this);
    struct Control
    {
        QString label;
        // Shared with the scheduled steps, so the window lives until its verdict is read.
        std::shared_ptr<QQuickView> window;
        std::chrono::milliseconds delay;
    };
    // Ordinary windows far off screen, clicked by window rather than by place,
    // once: a window that misses its click fails its check.
    const auto control = [this, frames](const QString &label, Qt::WindowFlags flags, std::chrono::milliseconds delay) {
        auto window = std::make_shared<QQuickView>(m_engine.get(), nullptr);
        window->setFlags(flags);
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->setSource(QUrl(QStringLiteral("qrc:/Quillet/meetings/ClickTarget.qml")));
        window->resize(172, 36);
        window->setPosition(-10000, -10000);
        frames->watch(window.get());
        window->show();
        window->lower();
        return Control {label, std::move(window), delay};
    };
    const QList<Control> controls {control(QStringLiteral("titled"), Qt::Window, 0ms),
        control(QStringLiteral("borderless"), Qt::Window | Qt::FramelessWindowHint, 1200ms),
        control(QStringLiteral("borderless+nonactivating"),
            Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus, 2400ms)};
    showDemoHUD();
    const bool hasHUD = m_hudPanel && m_hudState;
    if (hasHUD)
        frames->watch(m_hudPanel.get());
    else
        report(QStringLiteral("SELFTEST: no HUD panel"));
    const int w = hasHUD ? m_hudPanel->width() : 0;
    const int h = hasHUD ? m_hudPanel->height() : 0;
    if (hasHUD) {
        // For a panel of 240 by 40 the pause point is {188, 20}.
        report(QStringLiteral("SELFTEST geometry: panel={%1, %2} pausePoint={%3, %4}")
                   .arg(w)
                   .arg(h)
                   .arg(w - 52)
                   .arg(QString::number(h / 2.0)));
    }
    // Weak, because a click on Stop can remove the panel while steps are still pending.
    QPointer<RecordingHUDModel> state(m_hudState.get());
    QPointer<QWindow> panel(m_hudPanel.get());
    // From then on each click is on a timer of its own, so a late one does
    // not move the next: the control windows at 0.5, 1.7 and 2.9 s, the
    // pause button at 1.5 s, the sweep over the pause area from 3.6 s (after
    // the last control's verdict), the prompt's buttons at 18 s. Each verdict
    // follows its own click, so a click that a busy interface thread sends
    // late is still judged after its release.
    frames->then([this, self, controls, hasHUD, state, panel, w, h] {
        for (const Control &c : controls) {
            m_schedule(500ms + c.delay, this, [this, window = c.window, label = c.label] {
                // The centre of the 172 by 36 window, which is the same point counted from the top
                // or the bottom.
                synthesizeClick(window.get(), 86, 18, [this, window, label] {
                    m_schedule(500ms, this, [window, label] {
                        // A view whose QML did not load has no root object and so fails its check.
                        const bool fired = window->rootObject() && window->rootObject()->property("fired").toBool();
                        report(QStringLiteral("SELFTEST control [%1]: %2").arg(label, verdict(fired)));
                        window->close();
                    });
                });
            });
        }
        // The sweep's last press is due at 7.2 s, so it is long over when the prompt's clicks
        // begin.
        m_schedule(18s, this, [self] {
            if (self)
                self->runPromptButtonsSelfTest();
        });
        if (!hasHUD)
            return;
        // The sweep over the pause area: a press every 0.3 s from x = w − 70
        // to w − 10, each judged 0.3 s after it.
        for (int x = w - 70; x <= w - 10; x += 5) {
            // The time follows from the position: x = w − 50 is step 4 and goes at 3.6 + 4 × 0.3 =
            // 4.8 s. There are 13 presses, and those due after the model has gone are skipped.
            m_schedule(3600ms + (x - (w - 70)) / 5 * 300ms, this, [this, state, panel, h, x] {
                if (!state)
                    return;
                synthesizeClick(panel.data(), x, h / 2.0, [this, state, x] {
                    // Read between press and release, so a button that acts on release still shows
                    // its old state. Positions that change nothing log nothing, and the log lists
                    // just the live stretch.
                    const bool before = state && state->isPaused();
                    m_schedule(300ms, this, [state, before, x] {
                        if (state && state->isPaused() != before)
                            report(QStringLiteral("SELFTEST sweep x=%1: TOGGLED (button is live)").arg(x));
                    });
                });
            });
        }
        // The pause button, judged 0.6 s after its click; without the
        // coordinator no click goes, and the verdict reports the state as it
        // stands.
        m_schedule(1500ms, QCoreApplication::instance(), [self, schedule = m_schedule, state, panel, w, h] {
            // Read as the press goes, judged 0.6 s later.
            const auto judge = [schedule, state] {
                const bool before = state && state->isPaused();
                // Bound to the application and not to the coordinator, so the verdict is still
                // reported if the coordinator goes. A model that has gone reads as false both
                // times, which gives FAIL.
                schedule(600ms, QCoreApplication::instance(), [state, before] {
                    const bool after = state && state->isPaused();
                    report(QStringLiteral("SELFTEST pause button: before=%1 after=%2 \u2192 %3")
                               .arg(boolText(before), boolText(after), verdict(before != after)));
                });
            };
            if (self)
                self->synthesizeClick(panel.data(), w - 52, h / 2.0, judge);
            else
                judge();
        });
    });
}

} // namespace quillet
