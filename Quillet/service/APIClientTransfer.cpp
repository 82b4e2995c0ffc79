#include "service/APIClient.h"

#include "service/HttpRoute.h"

#include <memory>

namespace quillet {

QCoro::Task<QByteArray> APIClient::send(QPointer<QNetworkAccessManager> session, Prepared prepared,
    std::shared_ptr<DownloadFile> into, UploadProgress progress)
{
    const std::optional<QNetworkProxy> route = co_await http::decideProxy(session, prepared.request.url);
    if (!route)
        throw APIError::network();
    prepared.request.proxy = *route;
    prepared.request.into = std::move(into);
    HttpTransfer::Result result = co_await HttpTransfer::send(prepared.request, std::move(progress));
    if (result.outcome == HttpTransfer::Outcome::TooLarge)
        throw APIError::tooLarge();
    if (result.outcome != HttpTransfer::Outcome::Answered)
        throw APIError::network();
    if (result.status < 200 || result.status > 299) {
        // A refusal by the service; the client hears of it in case it refused the token.
        APIError failure(result.status, result.body);
        if (prepared.client && !prepared.checksPassword)
            prepared.client->noteRefused(prepared.request, failure);
        throw failure;
    }
    co_return std::move(result.body);
}

QCoro::Task<std::shared_ptr<DownloadFile>> APIClient::download(Prepared prepared)
{
    // Exports and audio are files, not answers to decode: their size is the
    // service's to say, so they go to the disk, never whole into memory.
    const QPointer<QNetworkAccessManager> session = m_session;
    std::shared_ptr<DownloadFile> file = co_await DownloadFile::create();
    if (!file)
        throw APIError::network();
    try {
        co_await send(session, std::move(prepared), file);
    } catch (...) {
        DownloadFile::discard(std::move(file));
        throw;
    }
    co_return file;
}

} // namespace quillet
