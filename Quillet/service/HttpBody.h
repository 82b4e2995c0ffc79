#pragma once

#include "service/HttpFiles.h"
#include "service/HttpTransfer.h"

#include <QByteArray>

#include <cstring>
#include <memory>
#include <optional>

namespace quillet::http {

// The body on the wire: the piece before the file, the file read where it
// lies (on a thread of its own), the piece after it. Every hop of a request
// opens it anew; it is never rewound, so libcurl cannot send it twice.
class OutgoingBody
{
public:
    // What read() gives when the file has nothing ready yet.
    static constexpr qint64 notReady = -2;

    // Starts opening and reading the request's file, if it names one;
    // `resume` is called, on the file's own thread, once it is open or has
    // failed to and whenever more of it is ready. Called before the exchange
    // is handed to the engine, which alone reads the body from then on.
    void start(const HttpTransfer::Request &request, Resume resume)
    {
        m_head = request.body;
        m_tail = request.bodyTail;
        if (!request.bodyFile.isEmpty())
            m_feed = FileFeed::start(request.bodyFile, std::move(resume));
    }

    // Whether the body can be sent: its file, if any, is open (its length
    // known); false when it could not be opened, nullopt while it opens.
    [[nodiscard]] std::optional<bool> ready()
    {
        if (!m_feed)
            return true;
        const std::optional<bool> open = m_feed->opened();
        if (open == true)
            m_fileSize = m_feed->size();
        return open;
    }

    [[nodiscard]] qint64 total() const { return fileEnd() + m_tail.size(); }
    [[nodiscard]] bool fileLetUsDown() const { return m_fileLetUsDown; }
    [[nodiscard]] bool hasFile() const { return bool(m_feed); }
    void stop()
    {
        if (m_feed)
            m_feed->stop();
    }

    // Fills as much of `out` as the body has ready; -1 when the file let us
    // down, notReady when nothing is ready yet.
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
                const qint64 got = m_feed->take(out + done, qMin(room - done, fileEnd() - m_pos));
                if (got < 0) {
                    m_fileLetUsDown = true;
                    return -1;
                }
                if (got == 0)
                    break;
                done += got;
                m_pos += got;
            } else {
                // The tail goes only once the file is known to be the one
                // announced, read whole and unchanged.
                if (m_pos == fileEnd() && m_feed) {
                    const std::optional<bool> whole = m_feed->whole();
                    if (!whole)
                        break;
                    if (!*whole) {
                        m_fileLetUsDown = true;
                        return -1;
                    }
                }
                const qint64 n = qMin(room - done, total() - m_pos);
                std::memcpy(out + done, m_tail.constData() + (m_pos - fileEnd()), size_t(n));
                done += n;
                m_pos += n;
            }
        }
        return done == 0 && m_pos < total() ? notReady : done;
    }

private:
    [[nodiscard]] qint64 fileEnd() const { return m_head.size() + m_fileSize; }

    QByteArray m_head;
    QByteArray m_tail;
    std::shared_ptr<FileFeed> m_feed;
    qint64 m_fileSize = 0;
    qint64 m_pos = 0;
    bool m_fileLetUsDown = false;
};

} // namespace quillet::http
