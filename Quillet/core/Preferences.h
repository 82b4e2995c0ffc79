#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillet {

/// The user's settings ("quillet.appearance", "meetingDetectionEnabled", …),
/// kept in QSettings. Every change is announced through `changed`, so screens
/// and engines that read a key can follow it. Keys are owned by the areas that
/// read them; this object only stores them.
///
/// Values are read and changed in memory, at once; the file is written by a
/// worker thread of its own, never on the caller's (a flush to a busy disk
/// takes tens of milliseconds and more, and a toggle changes a key at each
/// click). Changes made while a write runs are written together after it.
/// Objects on the same file in one process share their values, so a second
/// one sees a change before the file holds it. The file holds every change
/// once the last object on it is gone or the application quits.
class Preferences : public QObject
{
    Q_OBJECT
public:
    /// Changed keys in the order made, with their new values; none: removed.
    using Changes = QList<std::pair<QString, std::optional<QVariant>>>;
    /// Writes changes into the settings file (tests: a slow disk).
    using FileWriter = std::function<void(QSettings &file, const Changes &changes)>;

    /// The application's settings file.
    explicit Preferences(QObject *parent = nullptr);
    /// Settings kept in `fileName` (an INI file), for tests.
    explicit Preferences(const QString &fileName, QObject *parent = nullptr);
    /// Waits for the file to hold every change.
    ~Preferences() override;

    [[nodiscard]] QVariant value(const QString &key, const QVariant &fallback = {}) const;
    [[nodiscard]] bool contains(const QString &key) const;
    [[nodiscard]] QString string(const QString &key, const QString &fallback = {}) const;
    /// A yes/no choice: the Bool stored under `key`, or the exact text "true" or
    /// "false" a settings file holds it as; `fallback` when absent or anything else.
    [[nodiscard]] bool boolean(const QString &key, bool fallback = false) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    /// Waits until the file holds every change made so far.
    void flush();

    /// What writes the file; none: `writeChanges`.
    void setFileWriter(FileWriter writer);
    /// Applies `changes` to `file` and writes it to disk.
    static void writeChanges(QSettings &file, const Changes &changes);

Q_SIGNALS:
    void changed(const QString &key);

private:
    struct Store;

    /// The store of `settings`' file: the one open already, else one read from it.
    static std::shared_ptr<Store> openStore(QSettings &settings);

    std::shared_ptr<Store> m_store;
};

} // namespace quillet
