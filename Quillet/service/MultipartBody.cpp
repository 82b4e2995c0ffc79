#include "MultipartBody.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillet {

namespace {

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the audio in pieces of at most kCopyChunk bytes. The kernel copies
// between the files where it can (copy_file_range: no user-space buffer, and a
// shared extent on filesystems that support it); otherwise through one buffer.
bool copyAudio(const QString &audioPath, int out)
{
    const int in = ::open(QFile::encodeName(audioPath).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    bool ok = true;
    bool kernelCopy = true;
    QByteArray buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(MultipartBody::kCopyChunk), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false; // nothing was copied by the failed call
                continue;
            }
        } else {
            if (buffer.isEmpty())
                buffer.resize(MultipartBody::kCopyChunk);
            n = ::read(in, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0 && !writeAll(out, buffer.constData(), n)) {
                ok = false;
                break;
            }
        }
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
    }
    ::close(in);
    return ok;
}

} // namespace

QByteArray MultipartBody::makeBoundary()
{
    return "Boundary-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

QByteArray MultipartBody::escapeFileName(const QString &fileName)
{
    QByteArray out = fileName.toUtf8();
    // A backslash goes too: parsers that read quoted-string escapes would
    // otherwise take it and the character after it as one.
    out.replace('\\', "%5C").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

QByteArray MultipartBody::head(const QByteArray &boundary, const QString &fileName, const QString &mediaType)
{
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + escapeFileName(fileName) + "\"\r\n" + "Content-Type: " + mediaType.toUtf8() + "\r\n\r\n";
}

QByteArray MultipartBody::tail(const QByteArray &boundary, const QString &durationText)
{
    return "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"duration_seconds\"\r\n\r\n"
        + durationText.toUtf8() + "\r\n" + "--" + boundary + "--\r\n";
}

MultipartBody::WriteResult MultipartBody::writeFile(
    const QString &bodyPath, const QString &audioPath, const QByteArray &head, const QByteArray &tail)
{
    // Exclusive create, owner-only: the body holds the user's audio, and
    // O_EXCL|O_NOFOLLOW keeps a planted file or link from being written through.
    const QByteArray nativePath = QFile::encodeName(bodyPath);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return WriteResult::CannotCreate;

    bool ok = writeAll(fd, head.constData(), head.size()) && copyAudio(audioPath, fd);
    ok = ok && writeAll(fd, tail.constData(), tail.size());
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(nativePath.constData());
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

} // namespace quillet
