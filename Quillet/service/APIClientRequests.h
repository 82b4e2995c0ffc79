#pragma once

// The ways of sending an operation's request and reading its answer, shared
// by the files that hold APIClient's operations; nothing else includes it.

#include "service/APIClient.h"
#include "service/AnswerDecoding.h"

#include <quilletkit/Json.h>

#include <QJsonValue>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace quillet {

/// Fixed path text and already-encoded segments, joined.
template <typename... Parts> QString joinPath(const Parts &...parts)
{
    QString path;
    ((path += QStringView(parts)), ...);
    return path;
}

template <typename T>
QCoro::Task<T> APIClient::sendAndDecode(QPointer<QNetworkAccessManager> session, Prepared prepared)
{
    if constexpr (std::is_same_v<T, EmptyResponse> || std::is_same_v<T, std::optional<EmptyResponse>>) {
        // An answer that carries nothing the caller needs is not even kept.
        prepared.request.answerUnread = true;
        co_await send(std::move(session), std::move(prepared));
        co_return T {EmptyResponse {}};
    } else {
        QByteArray bytes = co_await send(std::move(session), std::move(prepared));
        co_return co_await decodeAnswer<T>(std::move(bytes));
    }
}

template <typename T> QCoro::Task<T> APIClient::get(QString path, QueryItems query, std::optional<double> timeout)
{
    co_return co_await sendAndDecode<T>(m_session, makeRequest(path, "GET", query, true, timeout));
}

template <typename T>
QCoro::Task<T> APIClient::post(QString path, QJsonValue body, bool authorized, std::optional<double> timeout)
{
    co_return co_await sendAndDecode<T>(m_session, jsonRequest(path, "POST", body, authorized, timeout));
}

template <typename T> QCoro::Task<T> APIClient::postEmpty(QString path)
{
    co_return co_await sendAndDecode<T>(m_session, makeRequest(path, "POST"));
}

template <typename T> QCoro::Task<T> APIClient::patch(QString path, QJsonValue body)
{
    co_return co_await sendAndDecode<T>(m_session, jsonRequest(path, "PATCH", body));
}

template <typename T> QCoro::Task<T> APIClient::put(QString path, QJsonValue body)
{
    co_return co_await sendAndDecode<T>(m_session, jsonRequest(path, "PUT", body));
}

// Request bodies are built in a statement of their own, never inside the
// co_await expression: GCC 12 destroys aggregate temporaries of a co_await
// full-expression twice.

} // namespace quillet
