#pragma once

// OtherApp: another application on the journey's desktop, the tone player
// (quillet-tone-app) installed for the journey's user under a desktop entry
// of its own and started as a launcher starts it, so the app names it by
// that entry.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quillet::test {

class OtherApp
{
public:
    /// Installs `<identity>.desktop` holding `entryText`.
    OtherApp(const QString &identity, const QByteArray &entryText)
    {
        const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        QDir().mkpath(applications);
        m_entry = applications + u'/' + identity + QStringLiteral(".desktop");
        QFile entry(m_entry);
        if (entry.open(QIODevice::WriteOnly))
            entry.write(entryText);
    }
    ~OtherApp()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    OtherApp(const OtherApp &) = delete;
    OtherApp &operator=(const OtherApp &) = delete;

    /// Starts the tone player with `arguments` (its window's title, its
    /// tone, its sink); false when it did not start.
    [[nodiscard]] bool start(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), m_entry);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUILLET_BINARY_DIR "/tests/journeys/quillet-tone-app"), arguments);
        return m_process.waitForStarted();
    }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }

private:
    QString m_entry;
    QProcess m_process;
};

} // namespace quillet::test
