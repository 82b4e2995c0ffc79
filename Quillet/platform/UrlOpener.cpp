#include "UrlOpener.h"

#include <QDesktopServices>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUrlOpener, "com.quillet.macos.urlOpener")

namespace quillet {

bool UrlOpener::isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == u"https" || url.scheme() == u"http");
}

bool UrlOpener::openWebAddress(const QUrl &url)
{
    if (!isWebAddress(url)) {
        qCWarning(lcUrlOpener) << "Refused to open an address that is not http or https:" << url.scheme();
        return false;
    }
    return open(url);
}

bool SystemUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace quillet
