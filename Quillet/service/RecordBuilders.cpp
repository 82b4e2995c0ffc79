#include "service/RecordBuilders.h"

#include <QThreadPool>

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
Q_GLOBAL_STATIC(RecordBuilder, parser)

} // namespace

QThreadPool *recordBuilder()
{
    return builder();
}

QThreadPool *secondRecordBuilder()
{
    return secondBuilder();
}

QThreadPool *answerParser()
{
    return parser();
}

} // namespace quillet
