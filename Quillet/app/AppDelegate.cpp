/*
 * Runs the quit path and opens recordings from clicked notifications. SIGTERM and SIGINT cross a
 * socket pair: the handler writes the signal's number at one end, a notifier on the event loop
 * reads it at the other, and onSignalPipe runs prepareForQuit before it asks the application to
 * quit.
 */
#include "app/AppDelegate.h"

#include "session/AppState.h"
#include "core/MeetingCoordinator.h"
#include "core/QuickRecorder.h"
#include "live/LiveAudioStreamer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace quillet {

namespace {
// Global because a signal handler receives no object pointer; -1 marks an end that isn't open.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int signal)
{
    // Only async-signal-safe work here: hand the number to the event loop.
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_console([](const QString &line) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
    })
{ }

AppDelegate::~AppDelegate()
{
    // Only the delegate that installed the handlers undoes them. Default handling returns before
    // the sockets close, so a later signal isn't written to a closed descriptor.
    if (m_signalNotifier) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void AppDelegate::prepareForQuit()
{
    if (m_quitPrepared)
        return;
    // Set before the work, so the repeat call from aboutToQuit, after onSignalPipe or an orderly
    // quit has already run this, returns at once.
    m_quitPrepared = true;
    if (m_recorder) {
        if (const auto kept = m_recorder->prepareForQuit()) {
            m_console(QStringLiteral("Quillet: quit during a recording — kept %1 (%2s) for upload on next launch")
                          .arg(kept->audioFilename, QString::number(kept->durationSeconds, 'f', 0)));
        }
    }
    // A live recording's backup is finalized, whole, for the next launch's recovery.
    LiveAudioStreamer::keepAllForQuit();
    if (m_meetings)
        m_meetings->hideHUD();
}

void AppDelegate::handleNotificationResponse(const QVariantMap &userInfo)
{
    const QVariant id = userInfo.value(QStringLiteral("recording_id"));
    // A missing key gives an invalid QVariant, which is dropped here like a number or an empty
    // string.
    if (id.userType() != QMetaType::QString || id.toString().isEmpty())
        return;
    const QString recordingId = id.toString();
    // The queued call may run after the app state is gone, hence a weak pointer in the capture.
    QPointer<AppState> appState = m_appState;
    auto show = m_showMainWindow;
    // Runs on a later turn, as the hand-off from the notification service.
    QMetaObject::invokeMethod(
        this,
        [appState, recordingId, show] {
            if (appState)
                appState->openRecording(recordingId);
            if (show)
                show();
        },
        Qt::QueuedConnection);
}

bool AppDelegate::installSignalHandlers()
{
    if (m_signalNotifier)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &AppDelegate::onSignalPipe);
    // The notifier is connected before the handlers go in, so even the first signal has a reader.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

void AppDelegate::onSignalPipe()
{
    unsigned char byte = 0;
    if (::read(signalPipe[1], &byte, 1) != 1)
        return;
    prepareForQuit();
    Q_EMIT terminationRequested(int(byte));
    QCoreApplication::quit();
}

} // namespace quillet
