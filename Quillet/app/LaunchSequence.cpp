#include "app/LaunchSequence.h"

#include "session/AppState.h"
#include "core/BackupRecovery.h"
#include "core/GlobalHotKey.h"
#include "core/PendingUploadRetrier.h"
#include "core/MeetingCoordinator.h"
#include "core/QuickRecorder.h"
#include "core/UpdateChecker.h"
#include "platform/NetworkWatch.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcLaunch, "com.quillet.macos.launch")

namespace quillet {

LaunchSequence::LaunchSequence(LaunchSteps steps, QObject *parent)
    : QObject(parent)
    , m_steps(std::move(steps))
{
    // Audio kept while nobody was signed in (or while the service refused the
    // old sign-in) waits for the next sign-in, not for the next launch. A
    // sign-in made by a run's own restore is left to that run's round.
    if (AppState *state = m_steps.appState) {
        connect(state, &AppState::authStateChanged, this, [this, wasSignedIn = state->isSignedIn()]() mutable {
            const bool signedIn = m_steps.appState->isSignedIn();
            const bool signedInNow = signedIn && !wasSignedIn;
            wasSignedIn = signedIn;
            if (m_restored && m_restoring == 0 && signedInNow)
                QCoro::connect(recoverKeptAudio(), this, [] {});
        });
    }
    // What waited for the service while it was out of reach (an import's
    // processing request, kept audio) is asked for again once it may answer.
    if (m_steps.network) {
        connect(m_steps.network, &NetworkWatch::cameOnline, this, [this] {
            if (m_restored && m_restoring == 0 && m_steps.appState && m_steps.appState->isSignedIn())
                QCoro::connect(recoverKeptAudio(), this, [] {});
        });
    }
}

void LaunchSequence::start()
{
    QCoro::connect(run(), this, [] {});
}

QCoro::Task<void> LaunchSequence::run()
{
    ++m_started;
    QPointer<LaunchSequence> self(this);

    if (m_steps.wireDelegate)
        m_steps.wireDelegate();

    if (m_steps.hotKey) {
        m_steps.hotKey->setOnFire(m_steps.onHotKey);
        m_steps.hotKey->registerHotKey();
    }

    if (m_steps.updates)
        m_steps.updates->startPeriodicChecks();

    if (m_steps.meetings)
        m_steps.meetings->attach(m_steps.recorder, m_steps.appState);

    runFlagsBeforeRestore();

    // A sign-in made meanwhile is recovered for by this run's own round.
    ++m_restoring;
    if (m_steps.restoreSession)
        co_await m_steps.restoreSession();
    if (!self)
        co_return;

    // Nothing below depends on how the restore ended.
    runFlagsAfterRestore();

    m_restored = true;
    --m_restoring;
    co_await recoverKeptAudio();
    if (!self)
        co_return;
    if (m_steps.network)
        m_steps.network->start();

    ++m_finished;
    qCDebug(lcLaunch) << "launch sequence done";
    Q_EMIT completed();
}

QCoro::Task<void> LaunchSequence::recoverKeptAudio()
{
    if (m_recovering) {
        m_recoverAgain = true;
        co_return;
    }
    m_recovering = true;
    QPointer<LaunchSequence> self(this);
    do {
        m_recoverAgain = false;
        if (m_steps.resumeImports) {
            const int resumed = co_await m_steps.resumeImports();
            if (!self)
                co_return;
            if (resumed > 0 && m_steps.appState)
                m_steps.appState->renewLibraryRefreshToken();
        }
        if (m_steps.uploads)
            co_await m_steps.uploads->retryAll();
        if (!self)
            co_return;
        if (m_steps.backups)
            co_await m_steps.backups->scan();
        if (!self)
            co_return;
    } while (m_recoverAgain);
    m_recovering = false;
}

void LaunchSequence::runFlagsBeforeRestore()
{
    const QStringList &args = m_steps.arguments;
    MeetingCoordinator *meetings = m_steps.meetings;
    if (args.contains(demoMeetingPrompt) && meetings) {
        meetings->showPrompt({QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom"),
            QStringLiteral("Demo meeting (QA)"), QStringLiteral("demo")});
    }
    if (args.contains(demoMeetingHud) && meetings)
        meetings->showDemoHUD();
    if (args.contains(demoRecordingBanner) && m_steps.recorder)
        m_steps.recorder->showDemoRecording();
    if (args.contains(dumpMeetingWindows) && meetings)
        meetings->dumpWindows();
    if (args.contains(selftestHudClicks) && meetings)
        meetings->runHUDClickSelfTest();
    if (args.contains(selftestPause) && meetings) {
        std::optional<QString> target;
        for (const QString &arg : args) {
            if (arg.startsWith(selftestPauseTarget)) {
                target = QString(arg).remove(selftestPauseTarget);
                break;
            }
        }
        meetings->runPauseSelfTest(target);
    }
}

void LaunchSequence::runFlagsAfterRestore()
{
    const QStringList &args = m_steps.arguments;
    MeetingCoordinator *meetings = m_steps.meetings;
    if (!meetings)
        return;
    if (args.contains(selftestMeetingGate))
        meetings->runGateSelfTest();
    if (args.contains(selftestQuitDuringRecording))
        meetings->runQuitSelfTest(args.contains(selftestQuitViaMeeting));
}

} // namespace quillet
