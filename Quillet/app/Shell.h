#pragma once

#include "core/BackupRecovery.h"
#include "core/QuickRecorder.h"
#include "core/RecordingSearchIndex.h"
#include "core/UpdateChecker.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace quillet {

class GlobalHotKeyManager;
class UrlOpener;

/// Where a screen built by another area plugs into the shell: the shell loads
/// "qrc:/Quillet/<file>" when the module has that file, else shows a
/// placeholder with the screen's title. Screens read `AppState` and
/// `QuilletPalette` as singletons; `Shell` is read only above them, and they
/// are handed what they need of it. The library ("library") and the Ask
/// screen ("ask") also get a `mainWindow` (MainWindowModel) property: they
/// read and write its `selectedRecordingId` and call its `openRecording(id)`
/// and `startNewRecording()`. The library is handed its right-hand pane's
/// file ("recordingPane") and the shell's `searchIndex`; the main window
/// answers its `openUrlRequested(url)` and `pageSwept()`.
struct ScreenFile
{
    QString name;
    QString file;
    QString title;
};
[[nodiscard]] const QList<ScreenFile> &screenFiles();

/// The shell's shared objects and commands for QML: the quick recorder, the
/// backup recovery, the update checker (null until there is one), the Record
/// menu and "Check for Updates…".
class Shell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(quillet::QuickRecorder *quickRecorder READ quickRecorder CONSTANT)
    Q_PROPERTY(quillet::BackupRecovery *backupRecovery READ backupRecovery CONSTANT)
    Q_PROPERTY(quillet::UpdateChecker *updateChecker READ updateChecker CONSTANT)
    /// "Start Recording  (Super+Shift+R)" or, while recording, "Stop Recording  (Super+Shift+R)";
    /// the shortcut is left out while there is none that works.
    Q_PROPERTY(QString startStopTitle READ startStopTitle NOTIFY recorderChanged)
    /// The working global shortcut as the user reads it ("Super+Shift+R"); empty when there is none.
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    /// False while the quick recorder uploads or follows the processing of
    /// the recording stopped last; whoever is signed in.
    Q_PROPERTY(bool startStopEnabled READ startStopEnabled NOTIFY recorderChanged)
    /// "Cancel Recording" is offered only while recording.
    Q_PROPERTY(bool cancelAvailable READ cancelAvailable NOTIFY recorderChanged)
    /// The tray's text: the elapsed time while recording, else empty.
    Q_PROPERTY(QString trayText READ trayText NOTIFY trayTextChanged)
    /// The tray's symbol: "mic.fill" while recording, else "mic".
    Q_PROPERTY(QString traySymbol READ traySymbol NOTIFY recorderChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    /// The tray icon is shown: the desktop has a status area. Without one the
    /// quick recorder is reached from the Record menu and the hot key.
    Q_PROPERTY(bool hasStatusArea READ hasStatusArea NOTIFY hasStatusAreaChanged)
    /// Where listed recordings are offered to the desktop's search (null without one).
    Q_PROPERTY(quillet::RecordingSearchIndex *searchIndex READ searchIndex CONSTANT)
public:
    Shell(QuickRecorder *recorder, BackupRecovery *backups, UpdateChecker *updates, UrlOpener *urls,
        QObject *parent = nullptr);

    [[nodiscard]] QuickRecorder *quickRecorder() const { return m_recorder; }
    [[nodiscard]] BackupRecovery *backupRecovery() const { return m_backups; }
    [[nodiscard]] UpdateChecker *updateChecker() const { return m_updates; }
    [[nodiscard]] QString startStopTitle() const;
    [[nodiscard]] bool startStopEnabled() const;
    [[nodiscard]] bool cancelAvailable() const;
    [[nodiscard]] QString trayText() const { return m_trayText; }
    [[nodiscard]] QString traySymbol() const;
    [[nodiscard]] bool canCheckForUpdates() const { return m_updates != nullptr; }
    [[nodiscard]] RecordingSearchIndex *searchIndex() const { return m_searchIndex; }
    [[nodiscard]] bool hasStatusArea() const { return m_hasStatusArea; }
    void setHasStatusArea(bool shown);
    /// Set once, before any screen reads it.
    void setSearchIndex(RecordingSearchIndex *index) { m_searchIndex = index; }
    [[nodiscard]] QString shortcutText() const;
    /// The global shortcut whose state the menus and Settings show; without
    /// one no shortcut is shown. Set once, before any screen reads it.
    void setHotKey(GlobalHotKeyManager *hotKey);

    Q_INVOKABLE void startStopRecording();
    Q_INVOKABLE void cancelRecording();
    /// Checks now; brings the app forward when a version is on offer, else
    /// asks for an alert saying why not.
    QCoro::Task<void> checkForUpdates();
    Q_INVOKABLE void checkForUpdatesLater();
    /// Opens an http or https address in the browser; other addresses are refused.
    Q_INVOKABLE bool openUrl(const QUrl &url);
    /// The screen file for `name` when the module has it; empty otherwise.
    Q_INVOKABLE static QUrl screenUrl(const QString &name);
    Q_INVOKABLE static QString screenTitle(const QString &name);
    /// The main window's content was shown (starts the launch work).
    Q_INVOKABLE void mainWindowShown() { Q_EMIT mainWindowContentShown(); }
    /// Shows the main window and brings it forward.
    Q_INVOKABLE void showMainWindow() { Q_EMIT activateRequested(); }
    /// Ends the application through the orderly quit path.
    Q_INVOKABLE void quit() { Q_EMIT quitRequested(); }
    /// Hands the free pages of the heap back to the system, a second later
    /// and off the interface thread (calls meanwhile add nothing). The allocator
    /// keeps what a screen let go of mapped, between blocks still in use, for
    /// later allocations: without this, every long recording page opened and
    /// left would add to what the application holds for good.
    Q_INVOKABLE static void releaseFreedMemory();
    /// An address opened in the application (the app.quillet.macos scheme, or
    /// a sign-in redirect): handed on to the sign-in flows through `incomingUrl`.
    void handleIncomingUrl(const QUrl &url) { Q_EMIT incomingUrl(url); }

    static Shell *create(QQmlEngine *engine, QJSEngine *);

Q_SIGNALS:
    /// The recorder's phase changed (what the menu and the symbol show).
    void recorderChanged();
    /// The tray's text changed: about once a second while recording.
    void trayTextChanged();
    void hasStatusAreaChanged();
    /// The global shortcut came, went, or changed its keys.
    void shortcutChanged();
    void mainWindowContentShown();
    void activateRequested();
    void quitRequested();
    /// An address opened in the application; the sign-in flows take what is theirs.
    void incomingUrl(const QUrl &url);
    /// A modal message with its default button only.
    void alertRequested(const QString &title, const QString &text);

private:
    void updateTrayText();
    QString m_trayText;
    QPointer<QuickRecorder> m_recorder;
    QPointer<BackupRecovery> m_backups;
    QPointer<UpdateChecker> m_updates;
    QPointer<RecordingSearchIndex> m_searchIndex;
    QPointer<GlobalHotKeyManager> m_hotKey;
    UrlOpener *m_urls = nullptr;
    bool m_checking = false;
    bool m_hasStatusArea = false;
};

} // namespace quillet
