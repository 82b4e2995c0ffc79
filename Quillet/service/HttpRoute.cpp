#include "service/HttpRoute.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QPromise>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>

#include <QCoroTimer>

#include <chrono>

namespace quillet {

namespace {

// A system that has not decided by then (a proxy-configuration file whose
// server never answers) leaves the request without a route.
constexpr std::chrono::milliseconds kDecisionWait {20'000};

// The system's rules name http and https; a WebSocket address is routed as
// the one its scheme stands on.
QUrl routedAs(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("wss"))
        url.setScheme(QStringLiteral("https"));
    else if (scheme == QLatin1StringView("ws"))
        url.setScheme(QStringLiteral("http"));
    return url;
}

// One thread, made on first use and kept: decisions wait their turn, and one
// that hangs holds up no other thread of the application.
QThreadPool &decisionPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("proxy decisions"));
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

} // namespace

namespace http {

QCoro::Task<std::optional<QNetworkProxy>> decideProxy(QPointer<QNetworkAccessManager> session, QUrl url)
{
    // The session's own choices are read where it lives, and cost nothing.
    if (session && (session->proxy().type() != QNetworkProxy::DefaultProxy || session->proxyFactory()))
        co_return HttpTransfer::proxyFor(session, url);
    auto promise = std::make_shared<QPromise<QNetworkProxy>>();
    promise->start();
    QFutureWatcher<QNetworkProxy> watcher;
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &wake, [&wake] { wake.start(0); });
    watcher.setFuture(promise->future());
    decisionPool().start([promise, url] {
        promise->addResult(HttpTransfer::proxyFor(nullptr, url));
        promise->finish();
    });
    wake.start(kDecisionWait);
    co_await wake;
    if (!watcher.isFinished() || watcher.future().resultCount() == 0)
        co_return std::nullopt;
    co_return watcher.result();
}

namespace {

QByteArray curlProxy(const QNetworkProxy &proxy)
{
    QUrl url;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
        url.setScheme(QStringLiteral("http"));
        break;
    case QNetworkProxy::Socks5Proxy:
        url.setScheme(QStringLiteral("socks5h"));
        break;
    default:
        return {}; // empty: no proxy, and libcurl must not pick one from the environment on its own
    }
    // As an address, so an IPv6 host keeps its brackets.
    url.setHost(proxy.hostName());
    url.setPort(proxy.port());
    return url.toEncoded();
}

} // namespace

void applyRoute(CURL *h, const HttpTransfer::Request &request)
{
    // The caller has decided the route: libcurl must not weigh no_proxy again
    // by its own rules (a "*", another case, a parent domain). An empty
    // CURLOPT_PROXY goes direct; an empty CURLOPT_NOPROXY exempts no host.
    const QByteArray proxy = curlProxy(request.proxy);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // The proxy's answer to a CONNECT tunnel is no head of the service's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!proxy.isEmpty() && !request.proxy.user().isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy.user().toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy.password().toUtf8().constData());
    }
    if (!request.extraAuthorities.isEmpty()) {
        curl_blob authorities {};
        authorities.data = const_cast<char *>(request.extraAuthorities.constData());
        authorities.len = size_t(request.extraAuthorities.size());
        authorities.flags = CURL_BLOB_COPY;
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &authorities);
    }
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) { return url.scheme() == QLatin1StringView("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace http

QNetworkProxy HttpTransfer::proxyFor(QNetworkAccessManager *session, const QUrl &url)
{
    if (session && session->proxy().type() != QNetworkProxy::DefaultProxy)
        return session->proxy();
    const QNetworkProxyQuery query(routedAs(url));
    QList<QNetworkProxy> proxies = session && session->proxyFactory() ? session->proxyFactory()->queryProxy(query)
                                                                      : QNetworkProxyFactory::proxyForQuery(query);
    for (const QNetworkProxy &proxy : std::as_const(proxies)) {
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            break;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QByteArray HttpTransfer::caBundle(const QList<QSslCertificate> &extra)
{
    if (extra.isEmpty())
        return {};
    QByteArray pem;
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &certificate : system)
        pem += certificate.toPem();
    for (const QSslCertificate &certificate : extra)
        pem += certificate.toPem();
    return pem;
}

} // namespace quillet
