#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUrlOpener, "com.quillet.macos.urlOpener")

namespace quillet {

bool DesktopUrlOpener::open(const QUrl &url)
{
    if (!isOpenable(url)) {
        // The address itself may carry a token; name only its scheme.
        qCWarning(lcUrlOpener) << "refused to open an address with scheme" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace quillet
