#pragma once

#include <QList>
#include <QUrl>

namespace quillet {

/// Opens an address in the user's web browser. Only http and https addresses
/// are opened; anything else (file:, javascript:, a custom scheme) is refused.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    /// True when the address was handed to the browser.
    virtual bool open(const QUrl &url) = 0;

    /// Whether `url` may be opened: a valid http or https address with a host.
    [[nodiscard]] static bool isOpenable(const QUrl &url)
    {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    }
};

/// Opens addresses through the desktop (xdg-open and friends).
class DesktopUrlOpener : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};

/// Records what would have been opened, for tests.
class RecordingUrlOpener : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        if (!isOpenable(url))
            return false;
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

} // namespace quillet
