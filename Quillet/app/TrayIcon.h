#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QQmlEngine;
class QQuickWindow;
class QSystemTrayIcon;

namespace quillet {

class Shell;
class StatusNotifierItem;

/// The status-area icon: "mic" (or "mic.fill" with the elapsed time while a
/// quick recording runs), a click opens the quick-recorder popup, and its
/// menu holds the Record commands, "Check for Updates…" and "Quit Quillet".
/// Where the desktop runs a status-notifier watcher the icon is our own
/// item, which also shows the elapsed time as a label beside the icon;
/// elsewhere it is Qt's tray icon (the X11 system tray).
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    TrayIcon(Shell *shell, QQmlEngine *engine, QObject *parent = nullptr);
    ~TrayIcon() override;

    /// Shows the icon when the desktop has a status area; false otherwise.
    /// Without one it waits for a status area to start (a panel that comes up
    /// after the app: a status-notifier watcher, or an X11 system tray) and
    /// shows the icon there then.
    bool show();
    /// Shows or hides the popup next to the icon; `at` is where the desktop
    /// says the icon was clicked (null: unknown).
    void togglePopup(QPoint at = {});

    /// The engine of the popup, which hangs from the desktop's status area and
    /// so takes the desktop's colour scheme rather than the one chosen for the
    /// app's window. `importPaths` are the app engine's.
    static std::unique_ptr<QQmlEngine> makePopupEngine(const QStringList &importPaths);

Q_SIGNALS:
    /// The icon came up after `show` found no status area.
    void shownLater();

private:
    void refresh();
    void refreshToolTip();
    void ensurePopup();

    QPointer<Shell> m_shell;
    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QQmlEngine> m_popupEngine;
    void makeMenu();

    QSystemTrayIcon *m_icon = nullptr;
    StatusNotifierItem *m_item = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_startStop = nullptr;
    QAction *m_cancel = nullptr;
    QPointer<QQuickWindow> m_popup;
    QString m_shownSymbol;
    bool m_waitingForWatcher = false;
};

} // namespace quillet
