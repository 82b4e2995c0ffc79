#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace quillet::platform {

/// Tells when the user moves to another virtual desktop (the root window's
/// _NET_CURRENT_DESKTOP changes). Watches nothing outside an X11 session.
class DesktopSwitchWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit DesktopSwitchWatcher(QObject *parent = nullptr);
    ~DesktopSwitchWatcher() override;

    [[nodiscard]] bool isWatching() const { return m_atom != 0; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void desktopChanged();

private:
    uint32_t m_root = 0;
    uint32_t m_atom = 0;
};

} // namespace quillet::platform
