#pragma once

#include <quilletkit/Json.h>

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QThreadPool>

#include <future>
#include <memory>

namespace quillet {

/// The one thread that builds the records of long answers from their parse.
/// What a thread allocates stays in that thread's own heap: a record built
/// beside its parse has its strings scattered among the parse's pieces, and
/// once the parse is freed they still hold its whole peak, for as long as the
/// record lives. Built on this thread, which parses nothing, a record's
/// strings lie packed together, and the parse's heap is left wholly free.
[[nodiscard]] QThreadPool *recordBuilder();

/// A second such thread, for the second half of a long list (see
/// `requiredListInHalves`).
[[nodiscard]] QThreadPool *secondRecordBuilder();

/// The one thread that parses long answers. Each thread keeps the heap it
/// grew: parses spread over the threads of the shared pool would each leave
/// one behind the size of a long answer, and a conversation polled while
/// other work runs would grow by as many as the pool has threads.
[[nodiscard]] QThreadPool *answerParser();

/// The required array member `key` of `o`, read as `o.required<QList<T>>`
/// reads it. A long one is built in two halves at once, the second on the
/// second record builder when that is free: what each element costs is
/// mostly fresh memory, whose pages two threads take twice as fast as one.
template <typename T> QList<T> requiredListInHalves(const quilletkit::json::Object &o, QStringView key)
{
    constexpr qsizetype splitFrom = 1000;
    const QJsonValue value = o.raw(key);
    if (!value.isArray() || value.toArray().size() < splitFrom)
        return o.required<QList<T>>(key);
    const quilletkit::json::Path at = o.path().key(key);
    const QJsonArray array = value.toArray();
    const qsizetype half = array.size() / 2;
    // The second half reads the array and the path where they are: this
    // thread waits for it before it leaves, even when its own half fails.
    auto second = std::make_shared<std::packaged_task<QList<T>()>>([&array, &at, half] {
        QList<T> out;
        out.reserve(array.size() - half);
        quilletkit::json::decodeElements(array, at, half, array.size(), out);
        return out;
    });
    std::future<QList<T>> secondHalf = second->get_future();
    // A second builder still busy with another long list would keep this
    // one waiting for all of that list, perhaps on the interface thread:
    // the whole list is then built here.
    if (!secondRecordBuilder()->tryStart([second] { (*second)(); }))
        return o.required<QList<T>>(key);
    QList<T> out;
    try {
        out.reserve(array.size());
        quilletkit::json::decodeElements(array, at, 0, half, out);
    } catch (...) {
        secondHalf.wait();
        throw;
    }
    out.append(secondHalf.get());
    return out;
}

} // namespace quillet
