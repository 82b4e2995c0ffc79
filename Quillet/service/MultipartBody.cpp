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

} // namespace

QByteArray MultipartBody::makeBoundary()
{
    return "Boundary-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

QByteArray MultipartBody::escapeFileName(const QString &fileName)
{
    QByteArray out = fileName.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

QByteArray MultipartBody::head(const QByteArray &boundary, const QString &fileName, const QString &mediaType)
{
    return "--" + boundary + "\r\n"
           + "Content-Disposition: form-data; name=\"file\"; filename=\"" + escapeFileName(fileName) + "\"\r\n"
           + "Content-Type: " + mediaType.toUtf8() + "\r\n\r\n";
}

QByteArray MultipartBody::tail(const QByteArray &boundary, const QString &durationText)
{
    return "\r\n--" + boundary + "\r\n"
           + "Content-Disposition: form-data; name=\"duration_seconds\"\r\n\r\n"
           + durationText.toUtf8() + "\r\n"
           + "--" + boundary + "--\r\n";
}

MultipartBody::WriteResult MultipartBody::writeFile(const QString &bodyPath, const QString &audioPath,
                                                    const QByteArray &head, const QByteArray &tail)
{
    // Exclusive create, owner-only: the body holds the user's audio, and
    // O_EXCL|O_NOFOLLOW keeps a planted file or link from being written through.
    const QByteArray nativePath = QFile::encodeName(bodyPath);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return WriteResult::CannotCreate;

    bool ok = writeAll(fd, head.constData(), head.size());
    if (ok) {
        QFile audio(audioPath);
        ok = audio.open(QIODevice::ReadOnly);
        QByteArray buffer(kCopyChunk, Qt::Uninitialized);
        while (ok) {
            const qint64 n = audio.read(buffer.data(), kCopyChunk);
            if (n < 0)
                ok = false;
            else if (n == 0)
                break;
            else
                ok = writeAll(fd, buffer.constData(), n);
        }
    }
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
