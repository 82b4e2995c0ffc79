#pragma once

#include "platform/HotKeyGrabber.h"

#include <QDBusConnection>
#include <QString>

class QDBusMessage;

namespace quillet {

/// The combination asked of the desktop through the XDG GlobalShortcuts
/// portal (org.freedesktop.portal.GlobalShortcuts), for sessions where no
/// window system grab reaches every application (Wayland). The desktop may
/// ask the user first and may bind another key; `shortcutText` is then what
/// it reports. Everything is asynchronous: `grab()` starts the session and
/// returns false, and `stateChanged` tells the outcome.
class PortalHotKeyGrabber : public HotKeyGrabber
{
    Q_OBJECT
public:
    /// The id under which the shortcut is bound in the portal.
    static constexpr auto shortcutId = "toggle-recording";

    explicit PortalHotKeyGrabber(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~PortalHotKeyGrabber() override;

    bool grab() override;
    [[nodiscard]] bool isGrabbed() const override { return m_state == State::Bound; }
    [[nodiscard]] bool isSupported() const override { return m_state != State::NoPortal && m_state != State::Refused; }
    [[nodiscard]] bool isPending() const override { return m_state == State::Creating || m_state == State::Binding; }
    [[nodiscard]] QString shortcutText() const override { return m_trigger; }
    [[nodiscard]] QString unsupportedReason() const override;

private Q_SLOTS:
    void onResponse(const QDBusMessage &message);
    void onActivated(const QDBusMessage &message);

private:
    enum class State { Idle, Creating, Binding, Bound, NoPortal, Refused };

    /// Sends `method` with a fresh request token in `options`, first listening
    /// for the answer on the request object the portal will use.
    void request(const QString &method, QVariantList arguments, QVariantMap options);
    void listenForResponse(const QString &path);
    void stopListening();
    void bind();
    void finish(State state);

    QDBusConnection m_bus;
    State m_state = State::Idle;
    QString m_requestPath;
    QString m_sessionHandle;
    QString m_trigger;
    int m_tokens = 0;
};

} // namespace quillet
