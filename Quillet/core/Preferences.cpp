/*
 * Serves settings from memory and writes them to their file on a worker thread. `setValue` and
 * `remove` change the shared `Store`'s `values`, queue the change through `Store::write` and then
 * emit `changed`, so listeners already read the new value. The worker takes the queued changes in
 * one batch and passes them to the file writer. `values` belongs to the interface thread;
 * `pending`, `scheduled` and `writer` are guarded by the mutex.
 */
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThreadPool>

namespace quillet {

struct Preferences::Store
{
    Store(QString name, QSettings::Format fileFormat)
        : fileName(std::move(name))
        , format(fileFormat)
    {
        worker.setMaxThreadCount(1);
    }
    ~Store() { worker.waitForDone(); }
    Q_DISABLE_COPY_MOVE(Store)

    // Interface thread: what the settings say now.
    const QString fileName;
    const QSettings::Format format;
    QHash<QString, QVariant> values;

    // Shared with the worker: what the file does not hold yet.
    QMutex mutex;
    Changes pending;
    // True while a queued job has yet to take `pending`; changes made meanwhile join that job.
    bool scheduled = false;
    FileWriter writer = writeChanges;
    QThreadPool worker; // one thread, so the writes land in order

    void write(const QString &key, const std::optional<QVariant> &value)
    {
        const QMutexLocker lock(&mutex);
        pending.append({key, value});
        if (scheduled)
            return;
        scheduled = true;
        // The store outlives the job: its destructor waits for the worker.
        worker.start([this] {
            Changes changes;
            FileWriter write;
            {
                const QMutexLocker lock(&mutex);
                // Taking the batch and clearing `scheduled` under one lock means that a later
                // change starts a job of its own instead of being left behind. The slow write runs
                // after the lock is released, so `write` does not wait for the disk.
                changes.swap(pending);
                scheduled = false;
                write = writer;
            }
            QSettings file(fileName, format);
            write(file, changes);
        });
    }
};

std::shared_ptr<Preferences::Store> Preferences::openStore(QSettings &settings)
{
    // Objects on one file share one store (interface thread only).
    static QHash<QString, std::weak_ptr<Store>> open;
    // The absolute path lets a relative and an absolute name of one file find the same store.
    const QString key = QFileInfo(settings.fileName()).absoluteFilePath();
    if (std::shared_ptr<Store> known = open.value(key).lock())
        return known;
    auto store = std::make_shared<Store>(settings.fileName(), settings.format());
    const QStringList keys = settings.allKeys();
    // The file is read once, here; later reads are answered from `values`.
    for (const QString &name : keys)
        store->values.insert(name, settings.value(name));
    open.removeIf([](const auto &entry) { return entry.value().expired(); });
    open.insert(key, store);
    return store;
}

Preferences::Preferences(QObject *parent)
    : QObject(parent)
{
    QSettings settings;
    m_store = openStore(settings);
    // Covers objects that are still alive at quit. Without an application object, the store's
    // destructor does the waiting.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
}

Preferences::Preferences(const QString &fileName, QObject *parent)
    : QObject(parent)
{
    QSettings settings(fileName, QSettings::IniFormat);
    m_store = openStore(settings);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
}

// Gives up this object's share; the store waits for its worker when the last share goes.
Preferences::~Preferences() = default;

QVariant Preferences::value(const QString &key, const QVariant &fallback) const
{
    return m_store->values.value(key, fallback);
}

bool Preferences::contains(const QString &key) const
{
    return m_store->values.contains(key);
}

QString Preferences::string(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    // A stored empty string is valid and is returned as it is, not replaced by `fallback`.
    return v.isValid() ? v.toString() : fallback;
}

bool Preferences::boolean(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    // A choice set in this process is still a Bool, while one read from an INI file arrives as
    // text. Other values, such as the number 1, give `fallback`.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        if (v.toString() == u"true")
            return true;
        if (v.toString() == u"false")
            return false;
    }
    return fallback;
}

void Preferences::setValue(const QString &key, const QVariant &value)
{
    const auto known = m_store->values.constFind(key);
    // An equal value causes neither a write nor a signal.
    if (known != m_store->values.cend() && *known == value)
        return;
    m_store->values.insert(key, value);
    m_store->write(key, value);
    Q_EMIT changed(key);
}

void Preferences::remove(const QString &key)
{
    if (!m_store->values.remove(key))
        return;
    m_store->write(key, std::nullopt);
    Q_EMIT changed(key);
}

void Preferences::flush()
{
    // Whatever is pending has a job queued for it, so an idle worker means that nothing is left to
    // write. Blocks the caller until then.
    m_store->worker.waitForDone();
}

void Preferences::setFileWriter(FileWriter writer)
{
    // Changes made so far still go through the previous writer.
    flush();
    const QMutexLocker lock(&m_store->mutex);
    m_store->writer = writer ? std::move(writer) : FileWriter(writeChanges);
}

void Preferences::writeChanges(QSettings &file, const Changes &changes)
{
    // Applied in the order made, so the last change to a key wins: true, then false, leaves false.
    for (const auto &[key, value] : changes) {
        if (value)
            file.setValue(key, *value);
        else
            file.remove(key);
    }
    file.sync();
}

} // namespace quillet
