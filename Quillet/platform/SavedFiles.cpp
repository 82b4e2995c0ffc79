/*
 * Saves files so that the chosen path changes only in a final rename. Failures come back as text
 * and success as none. A move tries a plain rename first and copies block by block only when the
 * two paths lie on different file systems; the coroutine at the end runs a writer off the calling
 * thread.
 */
#include "platform/SavedFiles.h"

#include "platform/Background.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <sys/stat.h>

namespace quillet::platform {

QString safeFileName(QString base, const QString &fallback, const QString &extension)
{
    // Separators go first, so what they hid is trimmed next: " ../notes " becomes " ..notes ",
    // then "..notes", then "notes", and with extension "txt" the result is "notes.txt". The
    // extension comes without its dot.
    base.remove(QLatin1Char('/')).remove(QLatin1Char('\\')).remove(QChar(u'\0'));
    base = base.trimmed();
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = fallback;
    return base + QLatin1Char('.') + extension;
}

QString saveFolder(QStandardPaths::StandardLocation where)
{
    const QString folder = QStandardPaths::writableLocation(where);
    if (!folder.isEmpty() && QDir(folder).exists())
        return folder;
    return QDir::homePath();
}

std::optional<QString> writeWholeFile(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return QStringLiteral("No file was chosen.");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelling, so that the message is the one of the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

namespace {

// The permission bits the process's umask takes away, as the kernel reports
// them: asking umask() itself would change it for every thread meanwhile.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "0022" must read as 022 (decimal 18), not as decimal 22.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

// Another file system: copied beside `path` and swapped in, as writeWholeFile does.
std::optional<QString> copyIntoPlace(const QString &from, const QString &path)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    constexpr qint64 block = 1024 * 1024;
    for (;;) {
        const QByteArray bytes = in.read(block);
        // An empty block means either the end or a failed read. Without asking for the error, a
        // failed read would commit a truncated file.
        if (bytes.isEmpty()) {
            if (in.error() != QFileDevice::NoError) {
                out.cancelWriting();
                return in.errorString();
            }
            break;
        }
        if (out.write(bytes) != bytes.size()) {
            const QString reason = out.errorString();
            out.cancelWriting();
            return reason;
        }
    }
    if (!out.commit())
        return out.errorString();
    // The source goes only after the commit, so every failure above leaves it in place.
    in.close();
    QFile::remove(from);
    return std::nullopt;
}

} // namespace

std::optional<QString> moveFileIntoPlace(const QString &from, const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("No file was chosen.");
    const QFileInfo chosen(path);
    // rename() would replace the link itself, so the file it points to becomes the target.
    const QString target = chosen.isSymLink() ? chosen.symLinkTarget() : path;
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray fromName = QFile::encodeName(from);
    struct stat earlier
    {
    };
    // With no earlier file, umask 022 gives 0666 & ~022 = 0644, and umask 077 gives 0600.
    const mode_t mode = ::stat(targetName.constData(), &earlier) == 0 ? mode_t(earlier.st_mode & 07777)
                                                                      : mode_t(0666 & ~currentUmask());
    struct stat own
    {
    };
    // The source's own mode is kept so that a failed rename can restore it.
    if (::stat(fromName.constData(), &own) != 0)
        return qt_error_string(errno);
    // Set before the rename, so the file never appears at its new place with the wrong mode.
    if (::chmod(fromName.constData(), mode) != 0)
        return qt_error_string(errno);
    if (::rename(fromName.constData(), targetName.constData()) == 0)
        return std::nullopt;
    // Saved at once, as the chmod below may overwrite errno.
    const int renameError = errno;
    // Private again until it is gone.
    ::chmod(fromName.constData(), own.st_mode & 07777);
    if (renameError != EXDEV)
        return qt_error_string(renameError);
    return copyIntoPlace(from, target);
}

QCoro::Task<std::optional<QString>> writeWholeFileInBackground(QString path, QByteArray bytes, FileWriter writer)
{
    // The closure owns path, bytes and writer, so nothing it uses on the other thread depends on
    // the caller's variables.
    auto write = [path = std::move(path), bytes = std::move(bytes), writer = std::move(writer)] {
        return writer ? writer(path, bytes) : writeWholeFile(path, bytes);
    };
    co_return co_await inBackground(std::move(write));
}

} // namespace quillet::platform
