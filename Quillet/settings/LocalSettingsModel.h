#pragma once

#include "meetings/MeetingDetector.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quillet {

class LaunchAtLogin;
class Preferences;

/// Settings kept on this computer and written at once: recording
/// notifications, open at login and meeting detection.
class LocalSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
            notificationsEnabledChanged)
    /// What the desktop's login entry says, read back after every change.
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool meetingDetectionEnabled READ meetingDetectionEnabled WRITE setMeetingDetectionEnabled NOTIFY
            meetingDetectionChanged)
    /// Detection is on but cannot see every meeting: no window title can be
    /// read, or native windows of a Wayland session are in no window list.
    Q_PROPERTY(bool showsWindowTitleHint READ showsWindowTitleHint NOTIFY windowTitleHintChanged)
    /// What detection can see on this desktop, for the hint.
    Q_PROPERTY(QString windowTitleHint READ windowTitleHint CONSTANT)
public:
    static inline const QString notificationsKey = QStringLiteral("quillet.notificationsEnabled");
    static inline const QString &meetingDetectionKey = MeetingDetector::enabledKey;

    /// Reads the notification choice and the login entry once, now, and
    /// starts `checkWindowTitles`.
    LocalSettingsModel(Preferences *preferences, LaunchAtLogin *login, std::function<bool()> canReadWindowTitles,
        QObject *parent = nullptr);
    ~LocalSettingsModel() override;

    [[nodiscard]] bool notificationsEnabled() const { return m_notificationsEnabled; }
    void setNotificationsEnabled(bool on);
    [[nodiscard]] bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool on);
    /// Read from the preferences every time (absent counts as on).
    [[nodiscard]] bool meetingDetectionEnabled() const;
    /// Through the running meeting detector, which stores it and starts or stops at once.
    void setMeetingDetectionEnabled(bool on);
    /// On a Wayland session while detection is on; elsewhere false until a
    /// check has found no readable title.
    [[nodiscard]] bool showsWindowTitleHint() const;
    [[nodiscard]] QString windowTitleHint() const;
    /// Asks again whether window titles can be read. The answer lists the
    /// desktop's windows, a round trip per window: it runs on a worker.
    QCoro::Task<void> checkWindowTitles();

Q_SIGNALS:
    void notificationsEnabledChanged();
    void launchAtLoginChanged();
    void meetingDetectionChanged();
    void windowTitleHintChanged();

private:
    QPointer<Preferences> m_preferences;
    QPointer<LaunchAtLogin> m_login;
    std::function<bool()> m_canReadWindowTitles; ///< called on a worker
    std::optional<bool> m_titlesReadable; ///< none until checked
    int m_titleChecks = 0;
    const bool m_waylandSession;
    bool m_notificationsEnabled = true;
    bool m_launchAtLogin = false;
};

} // namespace quillet
