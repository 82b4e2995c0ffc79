#pragma once

// Helpers shared by the service client tests: run an operation to its end and
// keep either its value or its APIError.

#include "service/APIClient.h"
#include "FakeService.h"

#include <quilletkit/Json.h>

#include <QCoroTask>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <optional>

namespace quillet::test {

/// What an operation ended with: a value, an APIError, or a body refused
/// before sending (a non-finite number).
template <typename T> struct Outcome
{
    std::optional<T> value;
    std::optional<APIError> error;
    bool refusedToEncode = false;
    [[nodiscard]] QString code() const
    {
        return error ? error->code() : refusedToEncode ? QStringLiteral("<refused>") : QStringLiteral("<success>");
    }
};

template <> struct Outcome<void>
{
    bool ok = false;
    std::optional<APIError> error;
    bool refusedToEncode = false;
    [[nodiscard]] QString code() const
    {
        return error ? error->code() : refusedToEncode ? QStringLiteral("<refused>") : QStringLiteral("<success>");
    }
};

template <typename T> Outcome<T> run(QCoro::Task<T> task)
{
    Outcome<T> out;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                out.ok = true;
            } else {
                out.value = co_await std::move(task);
            }
        } catch (const APIError &e) {
            out.error = e;
        } catch (const quilletkit::json::EncodeError &) {
            out.refusedToEncode = true;
        }
    };
    QCoro::waitFor(wrapper());
    return out;
}

/// What a downloaded file holds; a null array when there is no file.
inline QByteArray contentOf(const std::optional<std::shared_ptr<DownloadFile>> &file)
{
    if (!file || !*file)
        return {};
    QFile in((*file)->path());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

/// A fake service and a client pointed at it.
struct ClientFixture
{
    FakeService fake;
    QNetworkAccessManager nam;
    std::unique_ptr<APIClient> client;

    explicit ClientFixture(std::optional<QString> token = QStringLiteral("t"))
    {
        if (!fake.start())
            qFatal("fake service did not start");
        client = std::make_unique<APIClient>(fake.baseUrl(), std::move(token), &nam);
    }
};

/// A recording record as the service sends it.
inline const QJsonObject kUploadedRecording {{"id", "r1"}, {"title", "T"}, {"use_case_type", "meeting"},
    {"source_type", "upload"}, {"duration_seconds", 1.0}, {"status", "uploaded"}, {"transcript_status", "pending"},
    {"summary_status", "pending"}, {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};

/// Audio bytes of `size` with no short period, so a misplaced piece shows.
inline QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace quillet::test
