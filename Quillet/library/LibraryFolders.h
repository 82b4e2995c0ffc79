#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include "service/RecordingRecords.h"

namespace quillet {

class LibraryModel;

/// The folder strip's items, in its order: "All", one chip per folder, then
/// "New Folder". A view makes only the items it shows; the names are cut for
/// display once, as the folders come.
class FolderChipList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryFolders")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, ///< "all", "folder" or "newFolder"
        FolderIdRole,
        NameRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;
    /// Shows these folders; nothing changes when their ids and names did not.
    void setFolders(const QList<FolderOut> &folders);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    struct Chip
    {
        QString id;
        QString name;
        friend bool operator==(const Chip &, const Chip &) = default;
    };
    QList<Chip> m_chips; // the folders'; "All" and "New Folder" stand around them
};

/// The library's folders: the chips above the list, the one shown, the "New
/// Folder" dialog, and creating and deleting them. The folders themselves
/// come with the list's loads; the folder shown narrows the list.
class LibraryFolders : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryScreen")
    Q_PROPERTY(QVariantList folders READ qmlFolders NOTIFY foldersChanged)
    /// The folder strip's items: "All", the folders, "New Folder".
    Q_PROPERTY(quillet::FolderChipList *chips READ chips CONSTANT)
    Q_PROPERTY(QString activeFolder READ activeFolder NOTIFY activeFolderChanged)
    Q_PROPERTY(bool showNewFolderDialog READ showNewFolderDialog WRITE setShowNewFolderDialog NOTIFY
            showNewFolderDialogChanged)
    Q_PROPERTY(QString newFolderName READ newFolderName WRITE setNewFolderName NOTIFY newFolderNameChanged)
    Q_PROPERTY(bool canCreateFolder READ canCreateFolder NOTIFY canCreateFolderChanged)
public:
    explicit LibraryFolders(LibraryModel &list, QObject *parent = nullptr);

    [[nodiscard]] const QList<FolderOut> &folders() const { return m_folders; }
    [[nodiscard]] QVariantList qmlFolders() const;
    [[nodiscard]] FolderChipList *chips() { return &m_chips; }
    /// The folder with this id (a chip's context menu); an empty one when none.
    Q_INVOKABLE QVariant folder(const QString &folderId) const;
    /// The folders as the service last listed them; the same list again
    /// changes nothing.
    void setFolders(const QList<FolderOut> &folders);
    /// The folder whose recordings the list shows; empty for all.
    [[nodiscard]] const QString &activeFolder() const { return m_activeFolder; }
    [[nodiscard]] bool showNewFolderDialog() const { return m_showNewFolderDialog; }
    void setShowNewFolderDialog(bool show);
    [[nodiscard]] const QString &newFolderName() const { return m_newFolderName; }
    void setNewFolderName(const QString &name);
    [[nodiscard]] bool canCreateFolder() const;

    /// Shows the recordings of one folder, or all for an empty id, and reloads.
    Q_INVOKABLE void selectFolder(const QString &folderId);
    /// Creates a folder named after the trimmed `newFolderName`; a second call
    /// while one is being created does nothing.
    QCoro::Task<bool> createFolder();
    Q_INVOKABLE void createFolderFromDialog();
    /// Deletes a folder (its recordings move out of it); when it was shown,
    /// all recordings are shown again. Reloads the list and the folders.
    QCoro::Task<bool> deleteFolder(QString folderId);
    Q_INVOKABLE void requestDeleteFolder(const QString &folderId);

Q_SIGNALS:
    void foldersChanged();
    void activeFolderChanged();
    void showNewFolderDialogChanged();
    void newFolderNameChanged();
    void canCreateFolderChanged();

private:
    void setActiveFolder(const QString &folderId);

    LibraryModel &m_list;
    QList<FolderOut> m_folders;
    FolderChipList m_chips;
    QString m_activeFolder;
    bool m_showNewFolderDialog = false;
    QString m_newFolderName;
    bool m_creatingFolder = false;
};

} // namespace quillet
