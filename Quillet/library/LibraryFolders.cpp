/*
 * Holds the library's folders, offers them to QML as a chip model, and creates and deletes them
 * through the service. New data arrives by LibraryFolders::setFolders or by a create or delete
 * that succeeded; each updates m_folders, then the chips, and only then emits foldersChanged, so a
 * handler finds both in step. Requests are coroutines on the list model's client: they may outlast
 * this object, and their failures go to the list model.
 */
#include "library/LibraryFolders.h"

#include <QPointer>

#include "service/APIClient.h"
#include "library/LibraryModel.h"
#include "library/LibraryRequest.h"
#include "core/TextTrim.h"
#include "design/OutsideText.h"

namespace quillet {

void FolderChipList::setFolders(const QList<FolderOut> &folders)
{
    QList<Chip> chips;
    chips.reserve(folders.size());
    for (const FolderOut &folder : folders)
        chips.append({folder.id, cutForDisplay(folder.name, 500)});
    // A model reset makes views rebuild every item, so it is skipped when ids and cut names are
    // unchanged.
    if (chips == m_chips)
        return;
    beginResetModel();
    m_chips = std::move(chips);
    endResetModel();
}

int FolderChipList::rowCount(const QModelIndex &parent) const
{
    // Two fixed rows surround the folders: three folders give rows 0 to 4, with folder rows 1 to 3
    // at m_chips 0 to 2.
    return parent.isValid() ? 0 : int(m_chips.size()) + 2;
}

QVariant FolderChipList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (row == 0 || row == rowCount() - 1) {
        if (role == KindRole)
            return row == 0 ? QStringLiteral("all") : QStringLiteral("newFolder");
        return role == NameRole || role == FolderIdRole ? QVariant(QString()) : QVariant();
    }
    const Chip &chip = m_chips.at(row - 1);
    switch (role) {
    case KindRole:
        return QStringLiteral("folder");
    case FolderIdRole:
        return chip.id;
    case Qt::DisplayRole:
    case NameRole:
        return chip.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderChipList::roleNames() const
{
    return {{KindRole, "kind"}, {FolderIdRole, "folderId"}, {NameRole, "name"}};
}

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

QVariant LibraryFolders::folder(const QString &folderId) const
{
    for (const FolderOut &f : m_folders) {
        if (f.id == folderId)
            return QVariant::fromValue(f);
    }
    return QVariant::fromValue(FolderOut {});
}

void LibraryFolders::setFolders(const QList<FolderOut> &folders)
{
    // Compares whole folders, so a change the chips don't show still emits foldersChanged while
    // the chip model stays as it is.
    if (folders == m_folders)
        return;
    m_folders = folders;
    m_chips.setFolders(m_folders);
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
    // Taken before the name changes, to signal only a real flip: "" to "a" emits, "a" to "ab" or
    // "" to a lone space does not.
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
    // Picking the folder already shown emits nothing here, but the list still reloads.
    setActiveFolder(folderId);
    m_list.reload();
}

QCoro::Task<bool> LibraryFolders::createFolder()
{
    QString name = trimSpacesAndTabs(m_newFolderName);
    if (name.isEmpty() || m_creatingFolder || !m_list.client())
        co_return false;
    QPointer<LibraryFolders> self(this);
    // Set before the first suspension, so a second call during the request returns at the check
    // above.
    m_creatingFolder = true;
    Q_EMIT canCreateFolderChanged();
    const RequestOutcome<FolderOut> created = co_await attemptRequest(
        m_list.client()->createFolder(name), QStringLiteral("Couldn't create the folder. Try again."));
    if (!self)
        co_return false;
    // Cleared on failure too, so the user can try again with the dialog and name still there.
    m_creatingFolder = false;
    Q_EMIT canCreateFolderChanged();
    if (!created.value) {
        m_list.reportError(created.failure);
        co_return false;
    }
    m_folders.append(*created.value);
    m_chips.setFolders(m_folders);
    Q_EMIT foldersChanged();
    setNewFolderName({});
    setShowNewFolderDialog(false);
    co_return true;
}

void LibraryFolders::createFolderFromDialog()
{
    createFolder();
}

// The id is taken by value because the caller's string may be gone once the coroutine suspends.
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
    m_chips.setFolders(m_folders);
    Q_EMIT foldersChanged();
    // Compared after the answer, since another folder may have been picked while the request ran.
    if (m_activeFolder == folderId)
        setActiveFolder({});
    // No member is touched after this wait, so self needs no further check.
    co_await m_list.load();
    co_return true;
}

void LibraryFolders::requestDeleteFolder(const QString &folderId)
{
    deleteFolder(folderId);
}

} // namespace quillet
