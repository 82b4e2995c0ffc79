#include "library/LibraryFolders.h"

#include <QPointer>

#include "service/APIClient.h"
#include "library/LibraryModel.h"
#include "library/LibraryRequest.h"
#include "core/TextTrim.h"

namespace quillet {

LibraryFolders::LibraryFolders(LibraryModel &list, QObject *parent)
    : QObject(parent)
    , m_list(list)
{ }

QVariantList LibraryFolders::qmlFolders() const
{
    QVariantList list;
    for (const FolderOut &folder : m_folders)
        list << QVariant::fromValue(folder);
    return list;
}

void LibraryFolders::setFolders(const QList<FolderOut> &folders)
{
    m_folders = folders;
    Q_EMIT foldersChanged();
}

void LibraryFolders::setActiveFolder(const QString &folderId)
{
    if (m_activeFolder == folderId)
        return;
    m_activeFolder = folderId;
    Q_EMIT activeFolderChanged();
}

void LibraryFolders::setShowNewFolderDialog(bool show)
{
    if (m_showNewFolderDialog == show)
        return;
    m_showNewFolderDialog = show;
    Q_EMIT showNewFolderDialogChanged();
}

void LibraryFolders::setNewFolderName(const QString &name)
{
    if (m_newFolderName == name)
        return;
    const bool could = canCreateFolder();
    m_newFolderName = name;
    Q_EMIT newFolderNameChanged();
    if (could != canCreateFolder())
        Q_EMIT canCreateFolderChanged();
}

bool LibraryFolders::canCreateFolder() const
{
    return !m_creatingFolder && !trimSpacesAndTabs(m_newFolderName).isEmpty();
}

void LibraryFolders::selectFolder(const QString &folderId)
{
    setActiveFolder(folderId);
    m_list.reload();
}

QCoro::Task<bool> LibraryFolders::createFolder()
{
    QString name = trimSpacesAndTabs(m_newFolderName);
    if (name.isEmpty() || m_creatingFolder || !m_list.client())
        co_return false;
    QPointer<LibraryFolders> self(this);
    m_creatingFolder = true;
    Q_EMIT canCreateFolderChanged();
    const RequestOutcome<FolderOut> created = co_await attemptRequest(
        m_list.client()->createFolder(name), QStringLiteral("Couldn't create the folder. Try again."));
    if (!self)
        co_return false;
    m_creatingFolder = false;
    Q_EMIT canCreateFolderChanged();
    if (!created.value) {
        m_list.reportError(created.failure);
        co_return false;
    }
    m_folders.append(*created.value);
    Q_EMIT foldersChanged();
    setNewFolderName({});
    setShowNewFolderDialog(false);
    co_return true;
}

void LibraryFolders::createFolderFromDialog()
{
    createFolder();
}

QCoro::Task<bool> LibraryFolders::deleteFolder(QString folderId)
{
    QString name;
    for (const FolderOut &f : m_folders) {
        if (f.id == folderId)
            name = f.name;
    }
    if (!m_list.client())
        co_return false;
    QPointer<LibraryFolders> self(this);
    const RequestOutcome<void> deleted = co_await attemptRequest(m_list.client()->deleteFolder(folderId),
        QStringLiteral("Couldn't delete ") + quotedName(name) + QStringLiteral(". Try again."));
    if (!self)
        co_return false;
    if (!deleted.value) {
        m_list.reportError(deleted.failure);
        co_return false;
    }
    m_folders.removeIf([&](const FolderOut &f) { return f.id == folderId; });
    Q_EMIT foldersChanged();
    if (m_activeFolder == folderId)
        setActiveFolder({});
    co_await m_list.load();
    co_return true;
}

void LibraryFolders::requestDeleteFolder(const QString &folderId)
{
    deleteFolder(folderId);
}

} // namespace quillet
