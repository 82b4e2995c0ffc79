#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>

#include <memory>

namespace quillet {

/// The user's settings ("quillet.appearance", "meetingDetectionEnabled", …),
/// kept in QSettings. Every change is announced through `changed`, so screens
/// and engines that read a key can follow it. Keys are owned by the areas that
/// read them; this object only stores them.
class Preferences : public QObject
{
    Q_OBJECT
public:
    /// The application's settings file.
    explicit Preferences(QObject *parent = nullptr);
    /// Settings kept in `fileName` (an INI file), for tests.
    explicit Preferences(const QString &fileName, QObject *parent = nullptr);
    ~Preferences() override;

    [[nodiscard]] QVariant value(const QString &key, const QVariant &fallback = {}) const;
    [[nodiscard]] bool contains(const QString &key) const;
    [[nodiscard]] QString string(const QString &key, const QString &fallback = {}) const;
    [[nodiscard]] bool boolean(const QString &key, bool fallback = false) const;
    /// A yes/no choice: the Bool stored under `key` (read back from the file as
    /// the text "true" or "false"); `fallback` when absent or anything else.
    [[nodiscard]] bool flag(const QString &key, bool fallback) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    /// Writes pending changes to disk.
    void sync();

Q_SIGNALS:
    void changed(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quillet
