#pragma once

// A small filesystem that a test fills to see a real "no space left on device".

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::test {

/// A tmpfs of a given size mounted on a folder for the life of this object,
/// read-only when asked (a disk that takes no file at all). It is unmounted when the object goes, and, should the test
/// process die first, by a small watcher process that waits for it to end. Mounting needs the privilege to mount:
/// `isMounted` is false then, with the reason in `whyNot`.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, qint64 bytes, bool readOnly = false)
        : m_folder(QFile::encodeName(QDir(folder).absolutePath()))
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                options.constData())
            != 0) {
            m_whyNot = QStringLiteral("mounting a tmpfs was refused (%1), and a loop device needs the same privilege")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only calls that are safe after forking a threaded process: wait
            // for the end of the test (its end of the pipe closing), then unmount.
            for (int fd = 3; fd < 4096; ++fd) {
                if (fd != fds[0])
                    ::close(fd);
            }
            char byte;
            while (::read(fds[0], &byte, 1) > 0) { }
            ::umount2(m_folder.constData(), MNT_DETACH);
            ::_exit(0);
        }
        ::close(fds[0]);
        if (pid > 0) {
            m_watcher = pid;
            m_watcherPipe = fds[1];
        } else {
            ::close(fds[1]);
        }
    }

    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        if (m_watcherPipe >= 0)
            ::close(m_watcherPipe);
        if (m_watcher > 0)
            ::waitpid(m_watcher, nullptr, 0);
    }

    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] QString whyNot() const { return m_whyNot; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_whyNot;
    pid_t m_watcher = -1;
    int m_watcherPipe = -1;
};

} // namespace quillet::test
