#include "app/Application.h"

#include "service/APIClient.h"
#include "account/AccountServices.h"
#include "app/AppDelegate.h"
#include "session/AppState.h"
#include "design/Appearance.h"
#include "BuildConfig.h"
#include "design/Format.h"
#include "app/GlobalHotKeyManager.h"
#include "library/ImportJournal.h"
#include "app/LaunchSequence.h"
#include "core/GlobalHotKey.h"
#include "core/PendingUploadRetrier.h"
#include "core/MeetingCoordinator.h"
#include "platform/Background.h"
#include "platform/NetworkWatch.h"
#include "core/Preferences.h"
#include "design/QuilletPalette.h"
#include "service/RecordBuilders.h"
#include "core/RecordingNotifications.h"
#include "core/RecordingSearchIndex.h"
#include "app/Shell.h"
#include "service/ScratchFolder.h"
#include "platform/SingleInstance.h"
#include "design/SingletonInstance.h"
#include "settings/SettingsServices.h"
#include "core/Subsystems.h"
#include "design/SystemAppearance.h"
#include "core/TokenStore.h"
#include "app/TrayIcon.h"
#include "platform/UrlOpener.h"
#include "app/WindowPlacement.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>

#include <cstdio>
#include <memory>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThreadPool>

namespace quillet {

namespace {

// The one network session of the process. Proxies come from the system
// (https_proxy and no_proxy, or the desktop's settings), which uploads follow too.
std::unique_ptr<QNetworkAccessManager> makeNetworkSession()
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return std::make_unique<QNetworkAccessManager>();
}

} // namespace

void Application::nameProcess()
{
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    // Symbolic icons come from the desktop's theme; a session without one
    // (no desktop environment, a bare window manager) falls back to Adwaita.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setOrganizationName(QStringLiteral("Quillet"));
    QApplication::setDesktopFileName(QStringLiteral("quillet"));
}

Application::Application(ApplicationSetup setup, QObject *parent)
    : QObject(parent)
    , m_network(makeNetworkSession())
    , m_preferences(std::make_unique<Preferences>())
    , m_tokens(setup.tokens ? std::move(setup.tokens) : makeTokenStore())
    , m_system(std::make_unique<PortalSystemAppearance>())
    , m_appearance(std::make_unique<Appearance>(m_preferences.get(), m_system.get()))
    , m_palette(std::make_unique<QuilletPalette>(m_appearance.get()))
    , m_format(std::make_unique<Format>(std::move(setup.clock)))
    , m_networkWatch(makeSystemNetworkWatch())
    , m_appState(std::make_unique<AppState>(
          setup.serviceURL.isEmpty() ? QUrl(build::serviceURL()) : setup.serviceURL, m_tokens.get(), m_network.get()))
    , m_parts(std::make_unique<Subsystems>(makeSubsystems(*m_appState, *m_preferences)))
    , m_urls(std::make_unique<DesktopUrlOpener>())
    , m_delegate(std::make_unique<AppDelegate>())
{
    // A session that could not be restored for want of the network is tried
    // again as soon as the network comes up.
    m_appState->setNetworkWatch(m_networkWatch.get());
    // Copies of audio that a killed run was uploading are of no use now. A
    // folder of many (or a slow disk) would hold the window back: they go on
    // a worker, and this run's own copies are newer and stay.
    std::function<void()> sweep = std::move(setup.sweepScratch);
    if (!sweep)
        sweep = [] { ScratchFolder::removeLeftovers(); };
    m_scratchSweep.setMaxThreadCount(1);
    m_scratchSweep.start(std::move(sweep));
    // Closing the window leaves the tray icon and the hot key running.
    QApplication::setQuitOnLastWindowClosed(false);
    // The shared pool's threads, and the threads long answers are decoded
    // on, are made before anything runs on them.
    keepThreadsMade(QThreadPool::globalInstance());
    keepThreadsMade(recordBuilder());
    keepThreadsMade(answerParser());
    // The library's first dates would load ICU's data on the interface
    // thread, just as the window fills: it is loaded meanwhile on a worker.
    QThreadPool::globalInstance()->start([] { prepareDateFormatters(); });

    m_shell = std::make_unique<Shell>(
        m_parts->quickRecorder.get(), m_parts->backupRecovery.get(), m_parts->updateChecker.get(), m_urls.get());
    m_shell->setSearchIndex(m_parts->searchIndex.get());
    m_shell->setHotKey(dynamic_cast<GlobalHotKeyManager *>(m_parts->hotKey.get()));
    // The settings screen shows the shortcut and whether there is a status
    // area: the shell hands down what it knows as it learns it.
    if (auto *settings = SingletonInstance<SettingsServices>::installed()) {
        const auto handDown = [settings, shell = m_shell.get()] {
            settings->setShellFacts(shell->hasStatusArea(), shell->shortcutText());
        };
        connect(m_shell.get(), &Shell::hasStatusAreaChanged, settings, handDown);
        connect(m_shell.get(), &Shell::shortcutChanged, settings, handDown);
        handDown();
    }
    m_delegate->setMeetingCoordinator(m_parts->meetings.get());
    m_delegate->installSignalHandlers();

    LaunchSteps steps;
    steps.wireDelegate = [this] {
        m_delegate->setAppState(m_appState.get());
        m_delegate->setQuickRecorder(m_parts->quickRecorder.get());
        m_delegate->setShowMainWindow([this] { showMainWindow(); });
    };
    steps.hotKey = m_parts->hotKey.get();
    steps.onHotKey = [recorder = QPointer<QuickRecorder>(m_parts->quickRecorder.get())] {
        if (recorder)
            recorder->toggleRecordingLater();
    };
    steps.updates = m_parts->updateChecker.get();
    steps.meetings = m_parts->meetings.get();
    steps.recorder = m_parts->quickRecorder.get();
    steps.appState = m_appState.get();
    steps.arguments = QCoreApplication::arguments();
    steps.restoreSession = [this] { return m_appState->restoreSession(); };
    steps.uploads = m_parts->uploads.get();
    steps.backups = m_parts->backupRecovery.get();
    // Each account finishes its own imports: whoever is signed in when the step runs.
    steps.resumeImports = [state = m_appState.get()] {
        return ImportJournal::resumeAll(ImportJournal(), state->api(), state->user() ? state->user()->id : QString());
    };
    steps.network = m_networkWatch.get();
    m_launch = std::make_unique<LaunchSequence>(std::move(steps));

    connect(m_shell.get(), &Shell::mainWindowContentShown, m_launch.get(), &LaunchSequence::start);
    // Start-up (QML compilation, first layout, session restore) leaves much of
    // the heap free but still mapped; hand it back once, as the app goes idle.
    connect(m_launch.get(), &LaunchSequence::completed, this, [] { Shell::releaseFreedMemory(); });
    connect(m_shell.get(), &Shell::activateRequested, this, &Application::showMainWindow);
    connect(m_shell.get(), &Shell::quitRequested, this, &Application::quitOrderly);
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate.get(), &AppDelegate::prepareForQuit);
    if (m_parts->notifications) {
        connect(m_parts->notifications.get(), &RecordingNotifications::clicked, m_delegate.get(),
            &AppDelegate::handleNotificationResponse);
    }
    if (m_parts->searchIndex) {
        connect(
            m_parts->searchIndex.get(), &RecordingSearchIndex::resultChosen, this, [this](const QString &identifier) {
                if (m_appState->openSearchResult(identifier))
                    showMainWindow();
            });
        // The desktop's search shows one account's recordings: whoever signs
        // in next must not find the titles of the account that signed out.
        connect(m_appState.get(), &AppState::authStateChanged, m_parts->searchIndex.get(),
            [state = m_appState.get(), index = m_parts->searchIndex.get()] {
                if (state->authState() == AppState::AuthState::SignedOut)
                    index->removeAll();
            });
    }

    SingletonInstance<Appearance>::install(m_appearance.get());
    SingletonInstance<QuilletPalette>::install(m_palette.get());
    SingletonInstance<Format>::install(m_format.get());
    SingletonInstance<AppState>::install(m_appState.get());
    SingletonInstance<Shell>::install(m_shell.get());
}

Application::~Application()
{
    // The interface goes first: it still refers to everything below.
    m_tray.reset();
    m_placement.reset();
    if (m_parts->meetings)
        m_parts->meetings->setPanelEngine(nullptr);
    m_engine.reset();
}

bool Application::start()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->setIncubationController(&m_incubation);
    m_incubation.hold();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->load(QUrl(QStringLiteral("qrc:/Quillet/Main.qml")));
    if (m_engine->rootObjects().isEmpty()) {
        m_incubation.release();
        return false;
    }
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    // What loads asynchronously is made once the window is on screen; if
    // the window is never drawn (the display server shows it minimized, or
    // not at all), no longer than a launch's first frame takes.
    m_incubation.releaseAfterFirstFrame(m_window, std::chrono::milliseconds(500));
    if (m_parts->meetings)
        m_parts->meetings->setPanelEngine(m_engine.get());
    if (m_window && qEnvironmentVariableIsSet("QUILLET_REPORT_FIRST_FRAME")) {
        // For the start-up benchmark: the wall-clock time of the first frame on screen.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_window, &QQuickWindow::frameSwapped, this, [connection] {
            QObject::disconnect(*connection);
            std::printf("first-frame-epoch-ms=%lld\n", QDateTime::currentMSecsSinceEpoch());
            std::fflush(stdout);
        });
    }
    // Shown where it was left, within the screen.
    if (m_window) {
        // The pointer's shape is read from the cursor theme, with round trips
        // to the display server, the first time it is set: now, while the
        // window is made, rather than at the first move over it, when the
        // server is busy drawing the window and the move waits on it.
        m_window->setCursor(Qt::ArrowCursor);
        m_placement = std::make_unique<WindowPlacement>(m_window, m_preferences.get());
        m_placement->show();
    }
    m_tray = std::make_unique<TrayIcon>(m_shell.get(), m_engine.get());
    // Without a status area the closed window still comes back: launching
    // Quillet again reaches this instance, and the hot key and meeting
    // detection go on meanwhile. A panel that comes up later shows the icon.
    connect(m_tray.get(), &TrayIcon::shownLater, m_shell.get(), [this] { m_shell->setHasStatusArea(true); });
    m_shell->setHasStatusArea(m_tray->show());
    return true;
}

void Application::followLaunches(SingleInstance &instance)
{
    connect(&instance, &SingleInstance::activationRequested, this, &Application::showMainWindow);
    // Links of the app's scheme answer a sign-in that was started in the browser.
    connect(this, &Application::urlOpened, this, [](const QUrl &url) { AccountServices::instance()->handleURL(url); });
    auto deliver = [this, &instance] {
        for (const QUrl &url : instance.takeUrls())
            Q_EMIT urlOpened(url);
    };
    connect(&instance, &SingleInstance::urlsReceived, this, deliver);
    // Links this process was started with wait until the event loop runs.
    QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
}

void Application::showMainWindow()
{
    if (!m_window)
        return;
    // A window minimized, or taken off the screen by another client, still
    // counts as shown: show() alone would leave it where it is. It is
    // withdrawn first and then mapped anew, in its normal state.
    const Qt::WindowStates states = m_window->windowStates();
    if ((states & Qt::WindowMinimized) || (m_window->isVisible() && !m_window->isExposed())) {
        m_window->hide();
        m_window->setWindowStates(states & ~Qt::WindowMinimized);
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void Application::quitOrderly()
{
    m_delegate->prepareForQuit();
    QCoreApplication::quit();
}

} // namespace quillet
