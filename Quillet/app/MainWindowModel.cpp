#include "app/MainWindowModel.h"

#include "session/AppState.h"
#include "design/OutsideText.h"

#include <QTextBoundaryFinder>

namespace quillet {

namespace {
// The most of one character (a letter under its marks) the account's circle shows.
constexpr qsizetype maxInitialLength = 8;
} // namespace

const QList<SidebarSection> &sidebarSections()
{
    static const QList<SidebarSection> sections {
        {QStringLiteral("library"), QStringLiteral("Library"), QStringLiteral("rectangle.stack")},
        {QStringLiteral("live"), QStringLiteral("Live Transcription"), QStringLiteral("waveform.badge.mic")},
        {QStringLiteral("ask"), QStringLiteral("Ask Memory"), QStringLiteral("sparkle.magnifyingglass")},
        {QStringLiteral("templates"), QStringLiteral("Templates"), QStringLiteral("doc.text")},
        {QStringLiteral("messages"), QStringLiteral("Messages"), QStringLiteral("bubble.left.and.bubble.right")},
        {QStringLiteral("team"), QStringLiteral("Team"), QStringLiteral("person.3")},
        {QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("gearshape")},
    };
    return sections;
}

MainWindowModel::MainWindowModel(QObject *parent)
    : QObject(parent)
{ }

void MainWindowModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = appState;
    m_hadOrgs = appState && appState->hasOrgs();
    if (appState) {
        connect(appState, &AppState::pendingRecordingToOpenChanged, this, &MainWindowModel::takePendingRecording);
        connect(appState, &AppState::orgsChanged, this, &MainWindowModel::onOrgsChanged);
        connect(appState, &AppState::authStateChanged, this, &MainWindowModel::accountChanged);
    }
    Q_EMIT appStateChanged();
    Q_EMIT visibleSectionsChanged();
    Q_EMIT accountChanged();
    // A recording asked for before this window existed is opened now.
    takePendingRecording();
}

QString MainWindowModel::shownSection() const
{
    return m_section.isEmpty() ? QStringLiteral("library") : m_section;
}

void MainWindowModel::setSection(const QString &section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
}

void MainWindowModel::setSelectedRecordingId(const QString &id)
{
    if (m_selectedRecordingId == id)
        return;
    m_selectedRecordingId = id;
    Q_EMIT selectedRecordingIdChanged();
}

QStringList MainWindowModel::visibleSectionIds() const
{
    QStringList ids;
    const bool teams = m_appState && m_appState->hasOrgs();
    for (const SidebarSection &s : sidebarSections()) {
        if (s.id != QLatin1String("team") || teams)
            ids.append(s.id);
    }
    return ids;
}

QVariantList MainWindowModel::visibleSections() const
{
    QVariantList list;
    const QStringList ids = visibleSectionIds();
    for (const SidebarSection &s : sidebarSections()) {
        if (ids.contains(s.id))
            list.append(QVariantMap {{QStringLiteral("id"), s.id}, {QStringLiteral("title"), s.title},
                {QStringLiteral("symbol"), s.symbol}});
    }
    return list;
}

QString MainWindowModel::windowTitle() const
{
    return isLiveSelected() ? QStringLiteral("Live Transcription") : QString();
}

QString MainWindowModel::accountInitial() const
{
    QString source = QStringLiteral("?");
    if (m_appState && m_appState->isSignedIn()) {
        const QVariant name = m_appState->userName();
        source = name.isValid() ? name.toString() : m_appState->userEmail();
    }
    if (source.isEmpty())
        return {};
    // One user-perceived character, which may be a surrogate pair or carry
    // marks; a pile of marks is cut before it reaches the layout.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
    const qsizetype end = finder.toNextBoundary();
    return cutForDisplay(source.left(end > 0 ? end : 1), maxInitialLength).toUpper();
}

QString MainWindowModel::accountName() const
{
    if (!m_appState || !m_appState->isSignedIn())
        return QStringLiteral("Account");
    const QVariant name = m_appState->userName();
    return name.isValid() ? name.toString() : m_appState->userEmail();
}

void MainWindowModel::select(const QString &section)
{
    if (!visibleSectionIds().contains(section))
        return;
    setSection(section);
}

void MainWindowModel::deselect()
{
    setSection(QString());
}

void MainWindowModel::startNewRecording()
{
    setSection(QStringLiteral("live"));
}

void MainWindowModel::openAccountSettings()
{
    setSection(QStringLiteral("settings"));
}

void MainWindowModel::openRecording(const QString &recordingId)
{
    setSection(QStringLiteral("library"));
    setSelectedRecordingId(recordingId);
}

void MainWindowModel::takePendingRecording()
{
    if (!m_appState)
        return;
    const QString id = m_appState->pendingRecordingToOpen();
    if (id.isEmpty())
        return;
    openRecording(id);
    m_appState->setPendingRecordingToOpen(QString());
}

void MainWindowModel::onOrgsChanged()
{
    const bool hasOrgs = m_appState && m_appState->hasOrgs();
    if (hasOrgs != m_hadOrgs)
        Q_EMIT visibleSectionsChanged();
    if (m_hadOrgs && !hasOrgs && m_section == QLatin1String("team"))
        setSection(QStringLiteral("library"));
    m_hadOrgs = hasOrgs;
}

} // namespace quillet
