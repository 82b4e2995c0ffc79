#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace quillet {

class LaunchAtLogin;
class Preferences;
class SystemAudioCapture;
class UrlOpener;

/// What the settings screen needs of the machine, made once for the process:
/// the user's preferences, the login item, the browser, system-audio captures
/// for the test and a look at whether window titles can be read.
class SettingsServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The preferences (a quillet::Preferences), for pickers that write them.
    Q_PROPERTY(QObject *preferences READ preferencesObject CONSTANT)
    /// The tray icon is shown: the desktop has a status area.
    Q_PROPERTY(bool hasStatusArea READ hasStatusArea NOTIFY shellChanged)
    /// The working global shortcut as the user reads it ("Super+Shift+R"); empty when there is none.
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shellChanged)
public:
    struct Parts
    {
        Preferences *preferences = nullptr;
        LaunchAtLogin *launchAtLogin = nullptr;
        UrlOpener *urls = nullptr;
        std::function<std::unique_ptr<SystemAudioCapture>()> makeCapture;
        /// Lists the desktop's windows: slow, and called on a worker.
        std::function<bool()> canReadWindowTitles;
    };

    explicit SettingsServices(Parts parts, QObject *parent = nullptr);
    ~SettingsServices() override;

    /// The desktop's own facilities over `preferences`; the object owns what it makes.
    static SettingsServices *createDefault(Preferences *preferences, QObject *parent = nullptr);

    [[nodiscard]] Preferences *preferences() const { return m_parts.preferences; }
    [[nodiscard]] QObject *preferencesObject() const;
    [[nodiscard]] LaunchAtLogin *launchAtLogin() const { return m_parts.launchAtLogin; }
    [[nodiscard]] UrlOpener *urls() const { return m_parts.urls; }
    [[nodiscard]] std::unique_ptr<SystemAudioCapture> makeCapture() const;
    [[nodiscard]] const std::function<bool()> &windowTitlesCheck() const { return m_parts.canReadWindowTitles; }

    [[nodiscard]] bool hasStatusArea() const { return m_hasStatusArea; }
    [[nodiscard]] QString shortcutText() const { return m_shortcutText; }
    /// What the application's shell knows of the status area and the global
    /// shortcut, which the settings screen shows; kept up to date by the shell.
    void setShellFacts(bool hasStatusArea, const QString &shortcutText);

    static SettingsServices *create(QQmlEngine *engine, QJSEngine *);

Q_SIGNALS:
    void shellChanged();

private:
    Parts m_parts;
    bool m_hasStatusArea = false;
    QString m_shortcutText;
    std::vector<std::shared_ptr<void>> m_owned;
};

} // namespace quillet
