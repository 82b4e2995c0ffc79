#include "LaunchAtLogin.h"

#include "XdgAutostartLoginItem.h"

#include <QtGlobal>

namespace quillet {

LaunchAtLogin::LaunchAtLogin(QObject *parent)
    : LaunchAtLogin(std::make_unique<XdgAutostartLoginItem>(), parent)
{ }

LaunchAtLogin::LaunchAtLogin(std::unique_ptr<LoginItem> item, QObject *parent)
    : QObject(parent)
    , m_item(std::move(item))
{ }

LaunchAtLogin::~LaunchAtLogin() = default;

bool LaunchAtLogin::isEnabled() const
{
    return m_item->isEnabled();
}

void LaunchAtLogin::setLaunchAtLogin(bool enabled)
{
    if (m_item->isEnabled() != enabled) {
        QString error;
        const bool ok = enabled ? m_item->enable(error) : m_item->disable(error);
        if (!ok)
            qWarning("Quillet: launch-at-login toggle failed: %s", qUtf8Printable(error));
    }
    Q_EMIT enabledChanged();
}

} // namespace quillet
