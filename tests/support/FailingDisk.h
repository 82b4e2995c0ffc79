#pragma once

// Writing recordings to a disk that fails, and reading back what it kept.

#include "platform/AacFileWriter.h"
#include "platform/MediaLibrary.h"
#include "platform/MediaModule.h"
#include "platform/WriteFailure.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet::test {

/// A file writer over the real one whose disk fails after `failAfter`
/// samples, as the real writer reports it: the write failure as the user
/// reads it, and nothing taken afterwards.
class FailingWriter : public platform::AacFileWriter
{
public:
    FailingWriter(std::unique_ptr<platform::AacFileWriter> inner, int64_t failAfter, int systemError)
        : AacFileWriter(inner->path())
        , m_inner(std::move(inner))
        , m_failAfter(failAfter)
        , m_left(failAfter)
        , m_failure(platform::recordingWriteFailure(platform::writeFailureReason(systemError)))
    { }
    void setWrittenHandler(std::function<void(int64_t)> handler) override
    {
        m_inner->setWrittenHandler(std::move(handler));
    }
    void append(const float *samples, size_t count) override
    {
        std::lock_guard lock(m_mutex);
        const auto taken = size_t(std::clamp<int64_t>(m_left, 0, int64_t(count)));
        m_left -= int64_t(taken);
        if (taken > 0)
            m_inner->append(samples, taken);
        if (taken < count)
            m_failed = true;
    }
    bool finish(QString *error) override
    {
        const QString failure = writeError();
        if (failure.isEmpty())
            return m_inner->finish(error);
        // As the real writer does, a file that no audio reached goes.
        if (m_left == m_failAfter)
            m_inner->discard();
        else
            m_inner->finish();
        if (error)
            *error = failure;
        return false;
    }
    void discard() override { m_inner->discard(); }
    [[nodiscard]] QString writeError() const override
    {
        std::lock_guard lock(m_mutex);
        return m_failed ? m_failure : QString();
    }

private:
    std::unique_ptr<platform::AacFileWriter> m_inner;
    mutable std::mutex m_mutex;
    const int64_t m_failAfter;
    int64_t m_left;
    bool m_failed = false;
    QString m_failure;
};

/// What the application's own decoder reads from a recording.
struct Decoded
{
    bool ok = false;
    QString error;
    double seconds = 0;
};

inline Decoded decodeWithTheAppsDecoder(const QString &path)
{
    Decoded out;
    auto decoder = platform::MediaLibrary::openAudioDecoder(QUrl::fromLocalFile(path).toString(), nullptr, &out.error);
    if (!decoder)
        return out;
    std::vector<float> samples;
    size_t total = 0;
    for (;;) {
        samples.clear();
        const int n = decoder->read(samples, &out.error);
        if (n < 0)
            return out;
        if (n == 0)
            break;
        total += size_t(n);
    }
    out.ok = true;
    out.seconds = double(total) / platform::AudioDecoder::outputRate;
    return out;
}

} // namespace quillet::test
