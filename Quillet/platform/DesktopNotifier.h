#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace quillet {

/// One notification as the application asks for it.
struct DesktopNotification
{
    /// Our identifier; showing another notification with the same key replaces this one.
    QString key;
    QString title;
    /// Plain text; the notifier escapes it for servers that read markup.
    QString body;
    /// Clicking it is reported through `DesktopNotifier::activated`.
    bool clickable = false;

    friend bool operator==(const DesktopNotification &, const DesktopNotification &) = default;
};

/// The desktop's notification service.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopNotifier() override = default;

    /// Shows `notification` at once with the default sound.
    virtual void show(const DesktopNotification &notification) = 0;

Q_SIGNALS:
    /// The user clicked a clickable notification that this notifier showed.
    void activated(const QString &key);
    /// Nothing is shown or waiting under `key` any more: the user dismissed it,
    /// it expired or was closed after a click, or it could not be shown.
    void closed(const QString &key);
};

/// A notifier for tests: keeps what was shown; `click` stands for the user.
class FakeDesktopNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    using DesktopNotifier::DesktopNotifier;

    void show(const DesktopNotification &notification) override { m_shown.append(notification); }
    [[nodiscard]] const QList<DesktopNotification> &shown() const { return m_shown; }
    void click(const QString &key)
    {
        for (const DesktopNotification &n : std::as_const(m_shown)) {
            if (n.key == key && n.clickable) {
                Q_EMIT activated(key);
                return;
            }
        }
    }
    void dismiss(const QString &key) { Q_EMIT closed(key); }

private:
    QList<DesktopNotification> m_shown;
};

} // namespace quillet
