/*
 * Holds three settings kept on this computer and a hint about what meeting detection can see. Each
 * toggle has its own source: the notification flag is read once and kept here, the login toggle is
 * copied back from the login entry, and the detection flag is read from the preferences on every
 * call. The constructor starts the window title check, whose answer can turn the hint on or off.
 */
#include "settings/LocalSettingsModel.h"

#include "platform/LaunchAtLogin.h"
#include "platform/WindowList.h"
#include "meetings/MeetingDetector.h"
#include "core/Preferences.h"

#include "platform/Background.h"

namespace quillet {

LocalSettingsModel::LocalSettingsModel(
    Preferences *preferences, LaunchAtLogin *login, std::function<bool()> canReadWindowTitles, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_login(login)
    , m_canReadWindowTitles(std::move(canReadWindowTitles))
    , m_waylandSession(platform::isWaylandSession())
{
    if (preferences) {
        m_notificationsEnabled = preferences->boolean(notificationsKey, true);
        connect(preferences, &Preferences::changed, this, [this](const QString &key) {
            // The key may be written elsewhere, by the running detector for one; the hint depends
            // on it too, hence two signals.
            if (key == meetingDetectionKey) {
                Q_EMIT meetingDetectionChanged();
                Q_EMIT windowTitleHintChanged();
            }
        });
    }
    m_launchAtLogin = login && login->isEnabled();
    if (login) {
        // The toggle shows what the desktop says, once each request is done.
        connect(login, &LaunchAtLogin::enabledChanged, this, [this] {
            m_launchAtLogin = m_login && m_login->isEnabled();
            // Sent even when the value is the same, so a toggle whose request failed is drawn
            // back.
            Q_EMIT launchAtLoginChanged();
        });
    }
    QCoro::connect(checkWindowTitles(), this, [] {});
}

LocalSettingsModel::~LocalSettingsModel() = default;

void LocalSettingsModel::setNotificationsEnabled(bool on)
{
    if (m_preferences)
        m_preferences->setValue(notificationsKey, on);
    // Desktop notifications need no permission of their own here: the flag alone decides.
    if (m_notificationsEnabled != on) {
        m_notificationsEnabled = on;
        Q_EMIT notificationsEnabledChanged();
    }
}

// Leaves m_launchAtLogin alone: it changes when enabledChanged comes in.
void LocalSettingsModel::setLaunchAtLogin(bool on)
{
    if (m_login)
        m_login->setLaunchAtLogin(on);
    else
        Q_EMIT launchAtLoginChanged(); // nothing to ask: the toggle shows off again
}

bool LocalSettingsModel::meetingDetectionEnabled() const
{
    return !m_preferences || m_preferences->boolean(meetingDetectionKey, true);
}

void LocalSettingsModel::setMeetingDetectionEnabled(bool on)
{
    if (!m_preferences)
        return;
    // The running detector owns the flag: it stores it and starts or stops at once.
    MeetingDetector *detector = MeetingDetector::shared();
    // A detector on other preferences would store the flag there, and this model would not see it.
    if (detector && &detector->preferences() == m_preferences)
        detector->setEnabled(on);
    else
        m_preferences->setValue(meetingDetectionKey, on);
    Q_EMIT meetingDetectionChanged();
    Q_EMIT windowTitleHintChanged();
}

bool LocalSettingsModel::showsWindowTitleHint() const
{
    // An unset optional is not equal to false, so before the first answer only a Wayland session
    // shows the hint.
    return meetingDetectionEnabled() && (m_waylandSession || m_titlesReadable == false);
}

QString LocalSettingsModel::windowTitleHint() const
{
    if (m_waylandSession)
        return QStringLiteral("Meetings are found by their window titles in the X11 window list. On a Wayland "
                              "session only apps running through XWayland are in it: a meeting in a native Wayland "
                              "window is not noticed.");
    return QStringLiteral("Meetings are found by their window titles in the X11 window list, and no window title can "
                          "be read on this desktop, so no meeting is noticed.");
}

QCoro::Task<void> LocalSettingsModel::checkWindowTitles()
{
    if (!m_canReadWindowTitles)
        co_return;
    QPointer<LocalSettingsModel> self(this);
    // Numbers each check: if the first is still out when the second starts, the count is 2 and the
    // late answer of 1 is dropped.
    const int generation = ++m_titleChecks;
    // A copy: the worker may still run it after this model is gone.
    const std::function<bool()> check = m_canReadWindowTitles;
    const bool readable = co_await inBackground(check);
    // Only the latest check's answer counts.
    if (!self || generation != m_titleChecks || m_titlesReadable == readable)
        co_return;
    m_titlesReadable = readable;
    Q_EMIT windowTitleHintChanged();
}

} // namespace quillet
