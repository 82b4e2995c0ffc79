#pragma once

#include <QList>
#include <QUrl>

namespace quillet {

/// Opens addresses in the user's browser. Only http and https addresses are
/// opened: an address from the service never starts another kind of handler.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    /// Opens `url` when it is a web address; false when refused or it failed.
    bool openWebAddress(const QUrl &url);
    [[nodiscard]] static bool isWebAddress(const QUrl &url);

protected:
    virtual bool open(const QUrl &url) = 0;
};

/// Hands the address to the desktop (the default browser).
class SystemUrlOpener : public UrlOpener
{
protected:
    bool open(const QUrl &url) override;
};

/// Records the addresses it would open (tests).
class FakeUrlOpener : public UrlOpener
{
public:
    [[nodiscard]] const QList<QUrl> &opened() const { return m_opened; }

protected:
    bool open(const QUrl &url) override
    {
        m_opened.append(url);
        return true;
    }

private:
    QList<QUrl> m_opened;
};

} // namespace quillet
