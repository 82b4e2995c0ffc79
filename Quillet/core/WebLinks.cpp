#include "core/WebLinks.h"

#include "BuildConfig.h"

namespace quillet {

std::optional<QUrl> makeWebLink(const QString &path, const QUrl &serviceBase)
{
    if (!serviceBase.isValid() || serviceBase.isRelative() || serviceBase.host().isEmpty())
        return std::nullopt;
    QUrl url = serviceBase;
    // Escapes in the path are kept as written; "?" and "#" inside it are
    // encoded, never a query or fragment.
    url.setPath(path, QUrl::TolerantMode);
    url.setQuery(QString()); // a null text removes the "?" as well
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> makeWebLink(const QString &path)
{
    return makeWebLink(path, QUrl(build::serviceURL()));
}

} // namespace quillet
