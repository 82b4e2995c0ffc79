#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace quillet {

/// The mode of files only the user may read: recordings, upload records,
/// live backups, the search index.
inline constexpr QFileDevice::Permissions privateFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
/// The mode of the folders that hold them.
inline constexpr QFileDevice::Permissions privateFolderMode
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

/// Creates `path` with the folders missing above it, each private to the user
/// (mode 0700), and makes `path` itself private if it already existed.
/// Folders above that existed before are left as they are.
inline bool makePrivateFolder(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList missing;
    for (QString at = absolute; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        if (at == QFileInfo(at).path())
            break;
        missing.prepend(at);
    }
    for (const QString &folder : std::as_const(missing)) {
        // Created with the mode at once: no moment in which others could enter.
        if (!QDir().mkdir(folder, privateFolderMode) && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(absolute).isDir() && QFile::setPermissions(absolute, privateFolderMode);
}

} // namespace quillet
