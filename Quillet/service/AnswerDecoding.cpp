#include "service/AnswerDecoding.h"
#include "service/RecordBuilders.h"

#include <QThreadPool>

#include <future>
#include <memory>

namespace quillet {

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
    answerParser()->start([parse] { (*parse)(); });
    return parsed.get();
}

} // namespace quillet
