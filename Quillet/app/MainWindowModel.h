#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillet {

class AppState;

/// One section of the main window's sidebar.
struct SidebarSection
{
    QString id; ///< "library", "live", "ask", "templates", "messages", "team", "settings"
    QString title; ///< "Library", …
    QString symbol; ///< symbol name of its icon
};

/// Every section in sidebar order.
[[nodiscard]] const QList<SidebarSection> &sidebarSections();

/// State of the signed-in main window: which section is selected, which
/// recording the library shows, which sections are listed, and the account
/// footer's texts. It carries out requests to open a recording that arrive
/// through `AppState.pendingRecordingToOpen`.
class MainWindowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged REQUIRED)
    /// The selected section's id; empty when the sidebar has no selection (the library is shown).
    Q_PROPERTY(QString section READ section NOTIFY sectionChanged)
    /// The section whose screen is shown: `section`, or "library" for none.
    Q_PROPERTY(QString shownSection READ shownSection NOTIFY sectionChanged)
    Q_PROPERTY(bool isLiveSelected READ isLiveSelected NOTIFY sectionChanged)
    /// The recording the library shows; empty for its own list.
    Q_PROPERTY(QString selectedRecordingId READ selectedRecordingId WRITE setSelectedRecordingId NOTIFY
            selectedRecordingIdChanged)
    /// Sections listed in the sidebar: maps with "id", "title" and "symbol".
    Q_PROPERTY(QVariantList visibleSections READ visibleSections NOTIFY visibleSectionsChanged)
    /// "Live Transcription" while that section is selected, else empty.
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY sectionChanged)
    Q_PROPERTY(QString accountInitial READ accountInitial NOTIFY accountChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountChanged)
public:
    explicit MainWindowModel(QObject *parent = nullptr);

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] QString section() const { return m_section; }
    [[nodiscard]] QString shownSection() const;
    [[nodiscard]] bool isLiveSelected() const { return m_section == QLatin1String("live"); }
    [[nodiscard]] QString selectedRecordingId() const { return m_selectedRecordingId; }
    void setSelectedRecordingId(const QString &id);
    [[nodiscard]] QVariantList visibleSections() const;
    [[nodiscard]] QStringList visibleSectionIds() const;
    [[nodiscard]] QString windowTitle() const;
    [[nodiscard]] QString accountInitial() const;
    [[nodiscard]] QString accountName() const;

    /// A click on a sidebar row; an unknown or unlisted id changes nothing.
    Q_INVOKABLE void select(const QString &section);
    /// The selected row deselected: nothing highlighted, the library shown.
    Q_INVOKABLE void deselect();
    /// "New Recording", and the library's start-recording action: the live screen.
    Q_INVOKABLE void startNewRecording();
    /// The account footer: the settings screen.
    Q_INVOKABLE void openAccountSettings();
    /// A screen asks to show one recording: the library opens it.
    Q_INVOKABLE void openRecording(const QString &recordingId);

Q_SIGNALS:
    void appStateChanged();
    void sectionChanged();
    void selectedRecordingIdChanged();
    void visibleSectionsChanged();
    void accountChanged();

private:
    void setSection(const QString &section);
    void takePendingRecording();
    void onOrgsChanged();

    QPointer<AppState> m_appState;
    QString m_section = QStringLiteral("library");
    QString m_selectedRecordingId;
    bool m_hadOrgs = false;
};

} // namespace quillet
