#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

namespace quillet {

class LibraryFolders;
class LibraryModel;
class LibraryNotice;

/// What the library's row menu does to one listed recording: rename, move to
/// a folder, copy its public link, delete. Each tells the list to reload or
/// drop the row, and reports through the notice or the list's error.
class RecordingActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryScreen")
public:
    RecordingActions(LibraryModel &list, LibraryFolders &folders, LibraryNotice &notice, QObject *parent = nullptr);

    /// Sets the title to the trimmed `title`; an empty one sends nothing.
    QCoro::Task<> renameRecording(QString id, QString title);
    /// Moves to a folder, or out of every folder for an empty `folderId`.
    /// Moves a recording; the folder's name and the recording's title are
    /// those the user chose from (looked up in the lists when not given).
    QCoro::Task<> moveRecording(QString id, QString folderId, QString folderName = {}, QString title = {});
    /// Puts the public link on the clipboard, creating the link when needed.
    QCoro::Task<> copyPublicLink(QString id);
    /// Deletes the recording; the selection is cleared at once when it shows it.
    QCoro::Task<> deleteRecording(QString id);
    Q_INVOKABLE void rename(const QString &id, const QString &title);
    Q_INVOKABLE void move(
        const QString &id, const QString &folderId, const QString &folderName = {}, const QString &title = {});
    Q_INVOKABLE void copyLink(const QString &id);
    Q_INVOKABLE void remove(const QString &id);

private:
    LibraryModel &m_list;
    LibraryFolders &m_folders;
    LibraryNotice &m_notice;
};

} // namespace quillet
