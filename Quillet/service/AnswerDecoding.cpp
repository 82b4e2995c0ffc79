#include "AnswerDecoding.h"

#include <QThreadPool>

#include <future>
#include <memory>

#include <malloc.h>

namespace quillet {

namespace {

struct RecordBuilder : QThreadPool
{
    RecordBuilder()
    {
        setMaxThreadCount(1);
        // Never a new thread: one that ended would leave its heap to the next
        // thread made, parses and all.
        setExpiryTimeout(-1);
    }
};

Q_GLOBAL_STATIC(RecordBuilder, builder)
Q_GLOBAL_STATIC(RecordBuilder, secondBuilder)

} // namespace

QThreadPool *recordBuilder()
{
    return builder();
}

QThreadPool *secondRecordBuilder()
{
    return secondBuilder();
}

void releaseFreedHeapLater()
{
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
}

QJsonValue parseAnswerNow(const QByteArray &bytes)
{
    try {
        return quilletkit::json::parse(bytes);
    } catch (const quilletkit::json::DecodeError &) {
        throw APIError::decoding();
    }
}

QJsonValue parseAnswerApart(const QByteArray &bytes)
{
    // Shared with the parsing thread, which may still be leaving it when the
    // answer is here.
    auto parse = std::make_shared<std::packaged_task<QJsonValue()>>([bytes] { return parseAnswerNow(bytes); });
    std::future<QJsonValue> parsed = parse->get_future();
    QThreadPool::globalInstance()->start([parse] { (*parse)(); });
    return parsed.get();
}

} // namespace quillet
