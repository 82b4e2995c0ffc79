#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace quillet::platform {

/// Tells when an X11 status area (a system tray of the XEmbed kind, such as a
/// panel started after the app) takes its place: its manager announces itself
/// on the root window. Watches nothing outside an X11 session.
class XEmbedTrayWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit XEmbedTrayWatcher(QObject *parent = nullptr);
    ~XEmbedTrayWatcher() override;

    [[nodiscard]] bool isWatching() const { return m_manager != 0; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    /// A tray manager announced itself; the desktop may now show tray icons.
    void trayAppeared();

private:
    uint32_t m_root = 0;
    uint32_t m_manager = 0;
};

} // namespace quillet::platform
