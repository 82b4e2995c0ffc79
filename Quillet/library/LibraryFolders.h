#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include "service/RecordingRecords.h"

namespace quillet {

class LibraryModel;

/// The library's folders: the chips above the list, the one shown, the "New
/// Folder" dialog, and creating and deleting them. The folders themselves
/// come with the list's loads; the folder shown narrows the list.
class LibraryFolders : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryScreen")
    Q_PROPERTY(QVariantList folders READ qmlFolders NOTIFY foldersChanged)
    Q_PROPERTY(QString activeFolder READ activeFolder NOTIFY activeFolderChanged)
    Q_PROPERTY(bool showNewFolderDialog READ showNewFolderDialog WRITE setShowNewFolderDialog NOTIFY
            showNewFolderDialogChanged)
    Q_PROPERTY(QString newFolderName READ newFolderName WRITE setNewFolderName NOTIFY newFolderNameChanged)
    Q_PROPERTY(bool canCreateFolder READ canCreateFolder NOTIFY canCreateFolderChanged)
public:
    explicit LibraryFolders(LibraryModel &list, QObject *parent = nullptr);

    [[nodiscard]] const QList<FolderOut> &folders() const { return m_folders; }
    [[nodiscard]] QVariantList qmlFolders() const;
    /// The folders as the service last listed them.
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
    QString m_activeFolder;
    bool m_showNewFolderDialog = false;
    QString m_newFolderName;
    bool m_creatingFolder = false;
};

} // namespace quillet
