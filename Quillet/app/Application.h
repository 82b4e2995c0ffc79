#pragma once

#include "app/SlicedIncubation.h"
#include "core/TokenStore.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QQmlApplicationEngine;
class QQuickWindow;

namespace quillet {

class AppDelegate;
class AppState;
class Appearance;
class Format;
class LaunchSequence;
class NetworkWatch;
class Preferences;
class QuilletPalette;
class Shell;
class SingleInstance;
class SystemAppearance;
class TrayIcon;
class UrlOpener;
class WindowPlacement;
struct Subsystems;

/// What the application is started against. The defaults are the shipped
/// ones: the service of this build, the desktop keyring, the system clock.
struct ApplicationSetup
{
    /// The service's base URL; the build's when empty.
    QUrl serviceURL;
    /// Where the session token is kept; the desktop keyring when null.
    std::unique_ptr<TokenStore> tokens;
    /// The time every screen reads (relative dates, meeting labels); the
    /// system clock when empty.
    std::function<QDateTime()> clock;
    /// Removes what an earlier run left in the scratch folder;
    /// `ScratchFolder::removeLeftovers` when empty.
    std::function<void()> sweepScratch;
};

/// Owns every object that lives as long as the process (settings, session,
/// subsystems, delegate, launch sequence, QML engine, tray) and wires them.
class Application : public QObject
{
    Q_OBJECT
public:
    /// Names the process (application, organisation, desktop entry) and its
    /// icon theme fallback. Call once the QApplication exists.
    static void nameProcess();

    /// Call after the QApplication exists.
    explicit Application(ApplicationSetup setup = {}, QObject *parent = nullptr);
    ~Application() override;

    /// Loads and shows the main window and the tray icon; false when the
    /// interface could not be loaded.
    bool start();
    /// Later launches of Quillet, handed over by `instance`, bring the main
    /// window forward; links of the app's scheme among the launch arguments
    /// come out of `urlOpened`. `instance` must outlive the application.
    void followLaunches(SingleInstance &instance);
    /// The main window once start() succeeded.
    [[nodiscard]] QQuickWindow *mainWindow() const { return m_window; }

Q_SIGNALS:
    /// A link of the app's scheme ("app.quillet.macos://…") opened Quillet:
    /// the sign-in hand-off comes back this way.
    void urlOpened(const QUrl &url);

private:
    void showMainWindow();
    void quitOrderly();

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<TokenStore> m_tokens;
    std::unique_ptr<SystemAppearance> m_system;
    std::unique_ptr<Appearance> m_appearance;
    std::unique_ptr<QuilletPalette> m_palette;
    std::unique_ptr<Format> m_format;
    std::unique_ptr<NetworkWatch> m_networkWatch;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<Subsystems> m_parts;
    std::unique_ptr<UrlOpener> m_urls;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<LaunchSequence> m_launch;
    // Outlives the engine that uses it.
    SlicedIncubation m_incubation;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<WindowPlacement> m_placement;
    // The launch's sweep of the scratch folder, on a thread of its own so
    // that a long one holds up none of the shared pool's work.
    QThreadPool m_scratchSweep;
    QPointer<QQuickWindow> m_window;
};

} // namespace quillet
