#include "service/HttpRoute.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>

namespace quillet {

namespace http {

namespace {

QByteArray curlProxy(const QNetworkProxy &proxy)
{
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
        scheme = "http://";
        break;
    case QNetworkProxy::Socks5Proxy:
        scheme = "socks5h://";
        break;
    default:
        return {}; // empty: no proxy, and libcurl must not pick one from the environment on its own
    }
    QUrl url;
    url.setHost(proxy.hostName());
    return scheme + url.host(QUrl::FullyEncoded).toUtf8() + ':' + QByteArray::number(proxy.port());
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
    const QNetworkProxyQuery query(url);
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
