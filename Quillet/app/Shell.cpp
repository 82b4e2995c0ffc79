/*
 * Connects the interface to the recorder, the update checker and the URL opener, and maps screen
 * names to their QML files and titles. Recorder signals flow in, are turned into tray and menu
 * text, and go out as the shell's own change signals; commands flow the other way and are checked
 * against the recorder's phase first. The collaborators may be null, in which case their commands
 * do nothing and their texts fall back to defaults.
 */
#include "app/Shell.h"

#include "core/BackupRecovery.h"
#include "design/Format.h"
#include "app/GlobalHotKeyManager.h"
#include "core/QuickRecorder.h"
#include "design/SingletonInstance.h"
#include "core/UpdateChecker.h"
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

namespace quillet {

// The one table behind screenUrl() and screenTitle(), built on first use. Names are matched
// exactly, and files are relative to the resource folder ":/Quillet/".
const QList<ScreenFile> &screenFiles()
{
    static const QList<ScreenFile> files {
        {QStringLiteral("welcome"), QStringLiteral("account/WelcomeView.qml"), QStringLiteral("Welcome")},
        {QStringLiteral("library"), QStringLiteral("library/LibraryView.qml"), QStringLiteral("Library")},
        {QStringLiteral("live"), QStringLiteral("live/LiveCaptureView.qml"), QStringLiteral("Live Transcription")},
        {QStringLiteral("ask"), QStringLiteral("ask/AskMemoryView.qml"), QStringLiteral("Ask Memory")},
        {QStringLiteral("templates"), QStringLiteral("team/TemplatesView.qml"), QStringLiteral("Templates")},
        {QStringLiteral("messages"), QStringLiteral("ask/MessagesView.qml"), QStringLiteral("Messages")},
        {QStringLiteral("team"), QStringLiteral("team/TeamView.qml"), QStringLiteral("Team")},
        {QStringLiteral("settings"), QStringLiteral("settings/SettingsView.qml"), QStringLiteral("Settings")},
        {QStringLiteral("popover"), QStringLiteral("recorder/QuickRecorderPopover.qml"),
            QStringLiteral("Quick Recorder")},
        {QStringLiteral("recordingPane"), QStringLiteral("detail/RecordingPane.qml"), QStringLiteral("Recording")},
    };
    return files;
}

Shell::Shell(QuickRecorder *recorder, BackupRecovery *backups, UpdateChecker *updates, UrlOpener *urls, QObject *parent)
    : QObject(parent)
    , m_recorder(recorder)
    , m_backups(backups)
    , m_updates(updates)
    , m_urls(urls)
{
    if (recorder) {
        connect(recorder, &QuickRecorder::changed, this, [this] {
            // The tray text is refreshed first, so whoever handles recorderChanged() already reads
            // the new one.
            updateTrayText();
            Q_EMIT recorderChanged();
        });
        connect(recorder, &QuickRecorder::elapsedChanged, this, &Shell::updateTrayText);
    }
    // Gives the tray text its first value, since the recorder may have been recording before this
    // object was connected.
    updateTrayText();
}

QString Shell::startStopTitle() const
{
    const bool recording = m_recorder && m_recorder->phase() == QuickRecorder::Phase::Recording;
    const QString title = recording ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording");
    const QString shortcut = shortcutText();
    // The shortcut follows in parentheses after two spaces; without a hot key, or with an empty
    // shortcut, the title stands alone.
    return shortcut.isEmpty() ? title : title + QStringLiteral("  (") + shortcut + u')';
}

QString Shell::shortcutText() const
{
    return m_hotKey ? m_hotKey->shortcutText() : QString();
}

void Shell::setHotKey(GlobalHotKeyManager *hotKey)
{
    // Drops only the links from the old manager to this shell; otherwise a replaced manager would
    // go on announcing shortcut changes.
    if (m_hotKey)
        disconnect(m_hotKey, nullptr, this, nullptr);
    m_hotKey = hotKey;
    if (hotKey) {
        connect(hotKey, &GlobalHotKeyManager::registeredChanged, this, [this] {
            Q_EMIT shortcutChanged();
            // The Record menu's title carries the shortcut.
            Q_EMIT recorderChanged();
        });
    }
    // Announced for a null manager as well, because the titles then lose their shortcut.
    Q_EMIT shortcutChanged();
    Q_EMIT recorderChanged();
}

bool Shell::startStopEnabled() const
{
    // A running recording can be stopped whatever canStartRecording() says; that answer matters
    // only for starting.
    return m_recorder && (m_recorder->phase() == QuickRecorder::Phase::Recording || m_recorder->canStartRecording());
}

bool Shell::cancelAvailable() const
{
    return m_recorder && m_recorder->phase() == QuickRecorder::Phase::Recording;
}

void Shell::setHasStatusArea(bool shown)
{
    // exchange() stores the new value and returns the old one, so setting the same value again
    // emits nothing.
    if (std::exchange(m_hasStatusArea, shown) != shown)
        Q_EMIT hasStatusAreaChanged();
}

void Shell::updateTrayText()
{
    // The time moves 20 times a second but shows whole seconds: the tray
    // rewrites its tooltip only when the text it shows changes.
    const QString text = cancelAvailable() ? formatDuration(m_recorder->elapsed()) : QString();
    // The text is empty when nothing is being recorded, so stopping also counts as a change and
    // clears it.
    if (std::exchange(m_trayText, text) != text)
        Q_EMIT trayTextChanged();
}

QString Shell::traySymbol() const
{
    return cancelAvailable() ? QStringLiteral("mic.fill") : QStringLiteral("mic");
}

void Shell::startStopRecording()
{
    // The state is tested again here, because the command can arrive after the recorder has left
    // the state in which it was enabled.
    if (m_recorder && startStopEnabled())
        m_recorder->toggleRecordingLater();
}

void Shell::cancelRecording()
{
    if (cancelAvailable())
        m_recorder->cancel();
}

QCoro::Task<void> Shell::checkForUpdates()
{
    // A second choice of the command while a check runs does nothing.
    if (!m_updates || m_checking)
        co_return;
    m_checking = true;
    QPointer<Shell> self(this);
    QPointer<UpdateChecker> updates = m_updates;
    // Passes (false, true): a dismissed version may be offered again, and a failure is recorded
    // for the alert below.
    co_await updates->check(false, true);
    // Either object can be destroyed during the wait, so both are tested before anything is read
    // from them.
    if (!self || !updates)
        co_return;
    m_checking = false;
    // An offer takes precedence over a failure: ManifestUpdateChecker keeps an earlier offer when
    // a later check fails, and that offer is still worth showing.
    if (updates->available()) {
        Q_EMIT activateRequested();
    } else if (updates->lastCheckFailed()) {
        Q_EMIT alertRequested(QStringLiteral("Couldn’t Check for Updates"),
            QStringLiteral("Check your internet connection and try again."));
    } else {
        Q_EMIT alertRequested(QStringLiteral("You’re Up to Date"),
            QStringLiteral("Quillet %1 is the latest version.").arg(updates->currentVersion()));
    }
}

void Shell::checkForUpdatesLater()
{
    QCoro::connect(checkForUpdates(), this, [] {});
}

void Shell::releaseFreedMemory()
{
    // The trim walks the whole heap and holds each part of it while it hands
    // the pages back, one system call (and a flush of every core's mappings)
    // a stretch: tens of milliseconds. It runs on a worker, a second later,
    // when what came after the page is made: the interface thread, then at
    // rest, seldom needs the heap while the walk holds it.
    static bool pending = false;
    // Calls made while a trim is waiting for its second to pass are merged into that one.
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(std::chrono::seconds(1), qApp, [] {
        // Cleared before the trim starts, so memory freed while it runs can still get a trim of
        // its own.
        pending = false;
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    });
}

bool Shell::openUrl(const QUrl &url)
{
    // Returns false when there is no opener, the same answer as for a failed open.
    return m_urls && m_urls->open(url);
}

QUrl Shell::screenUrl(const QString &name)
{
    for (const ScreenFile &f : screenFiles()) {
        if (f.name == name) {
            // QFile needs the ":/" form and the QML engine the "qrc:/" form, so "library" is
            // looked up as ":/Quillet/library/LibraryView.qml" and returned with "qrc" in front. A
            // file that is not built in gives an empty URL.
            const QString path = QStringLiteral(":/Quillet/") + f.file;
            return QFile::exists(path) ? QUrl(QStringLiteral("qrc") + path) : QUrl();
        }
    }
    return {};
}

QString Shell::screenTitle(const QString &name)
{
    for (const ScreenFile &f : screenFiles()) {
        if (f.name == name)
            return f.title;
    }
    return {};
}

Shell *Shell::create(QQmlEngine *engine, QJSEngine *)
{
    return SingletonInstance<Shell>::create(engine, [] {
        auto *recorder = new IdleQuickRecorder;
        auto *backups = new NoBackupRecovery;
        // With no update checker and no opener, checkForUpdates() returns at once and openUrl()
        // gives false.
        auto *shell = new Shell(recorder, backups, nullptr, nullptr);
        // The shell takes its two helpers as parameters, so they exist before it and can become
        // its children only now; from here on they are destroyed with it.
        recorder->setParent(shell);
        backups->setParent(shell);
        return shell;
    });
}

} // namespace quillet
