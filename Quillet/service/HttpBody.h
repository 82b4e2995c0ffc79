#pragma once

#include "service/HttpTransfer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

#include <sys/stat.h>

namespace quillet::http {

// The body on the wire: the piece before the file, the file read where it
// lies, the piece after it. Every hop of a request opens it anew.
class OutgoingBody
{
public:
    bool open(const HttpTransfer::Request &request)
    {
        m_head = request.body;
        m_tail = request.bodyTail;
        m_path = request.bodyFile;
        if (m_path.isEmpty())
            return true;
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || ::fstat(m_file.handle(), &m_opened) != 0
            || !S_ISREG(m_opened.st_mode))
            return false;
        m_fileSize = m_opened.st_size;
        return true;
    }

    [[nodiscard]] qint64 total() const { return fileEnd() + m_tail.size(); }
    [[nodiscard]] bool fileLetUsDown() const { return m_fileLetUsDown; }
    [[nodiscard]] bool hasFile() const { return !m_path.isEmpty(); }

    bool seek(qint64 offset)
    {
        if (offset < 0 || offset > total())
            return false;
        if (hasFile() && !m_file.seek(qBound<qint64>(0, offset - m_head.size(), m_fileSize)))
            return false;
        m_pos = offset;
        return true;
    }

    // Fills as much of `out` as the body has left; -1 when the file let us down.
    qint64 read(char *out, qint64 room)
    {
        qint64 done = 0;
        while (done < room && m_pos < total()) {
            if (m_pos < m_head.size()) {
                const qint64 n = qMin(room - done, m_head.size() - m_pos);
                std::memcpy(out + done, m_head.constData() + m_pos, size_t(n));
                done += n;
                m_pos += n;
            } else if (m_pos < fileEnd()) {
                const qint64 got = m_file.read(out + done, qMin(room - done, fileEnd() - m_pos));
                if (got <= 0) {
                    m_fileLetUsDown = true;
                    return -1;
                }
                done += got;
                m_pos += got;
            } else {
                if (m_pos == fileEnd() && hasFile() && !fileUnchanged()) {
                    m_fileLetUsDown = true;
                    return -1;
                }
                const qint64 n = qMin(room - done, total() - m_pos);
                std::memcpy(out + done, m_tail.constData() + (m_pos - fileEnd()), size_t(n));
                done += n;
                m_pos += n;
            }
        }
        return done;
    }

private:
    [[nodiscard]] qint64 fileEnd() const { return m_head.size() + m_fileSize; }

    // The announced length holds only while the file is the one opened, at
    // the size it had then: one replaced, removed, grown or cut would send a
    // body that is not the one announced.
    [[nodiscard]] bool fileUnchanged() const
    {
        struct stat now
        {
        };
        struct stat named
        {
        };
        return ::fstat(m_file.handle(), &now) == 0 && now.st_size == m_fileSize
            && ::stat(QFile::encodeName(m_path).constData(), &named) == 0 && named.st_dev == m_opened.st_dev
            && named.st_ino == m_opened.st_ino && named.st_size == m_fileSize;
    }

    QByteArray m_head;
    QByteArray m_tail;
    QString m_path;
    QFile m_file;
    qint64 m_fileSize = 0;
    struct stat m_opened
    {
    };
    qint64 m_pos = 0;
    bool m_fileLetUsDown = false;
};

} // namespace quillet::http
