/*
 * Keeps searchable items in memory and mirrors them to a JSON file. Changes apply on the calling
 * thread, and a snapshot of the list then goes to a one-thread pool that also did the first read.
 * What was read comes back through mutex-guarded shared state and lands on the constructing
 * thread, where changes made meanwhile are replayed over it. The item list itself has no lock, so
 * the index must be used from that thread; the worker touches only the shared state and its own
 * copies.
 */
#include "platform/SearchIndexStore.h"

#include "platform/PrivateFiles.h"

#include <quilletkit/Json.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <thread>

Q_LOGGING_CATEGORY(lcSearchIndex, "com.quillet.macos.searchIndex")

namespace quillet {

namespace json = quilletkit::json;

SearchIndexItem SearchIndexItem::fromJson(const json::Object &json)
{
    // The values fill the struct by position. The first four are all strings, so swapping two
    // would compile and silently mix the fields; the keys must match those toJson writes.
    return {json.required<QString>(u"identifier"), json.required<QString>(u"domain"), json.required<QString>(u"title"),
        json.required<QString>(u"description"), json.required<QList<QString>>(u"keywords")};
}

QJsonObject SearchIndexItem::toJson() const
{
    return json::Writer()
        .set(u"identifier", identifier)
        .set(u"domain", domain)
        .set(u"title", title)
        .set(u"description", description)
        .set(u"keywords", QList<QString>(keywords))
        .take();
}

std::optional<SearchIndexItem> SearchIndexStore::item(const QString &identifier) const
{
    for (const SearchIndexItem &item : items()) {
        if (item.identifier == identifier)
            return item;
    }
    return std::nullopt;
}

QStringList SearchIndexStore::search(const QStringList &terms) const
{
    return matching(items(), terms);
}

// Works on its arguments alone and reads no index state, so a caller can pass a snapshot of the
// items to another thread.
QStringList SearchIndexStore::matching(
    const QList<SearchIndexItem> &items, const QStringList &terms, const QSet<QString> *within)
{
    QStringList wanted;
    for (const QString &term : terms) {
        if (!term.trimmed().isEmpty())
            wanted.append(term.trimmed());
    }
    // An all-of test over no terms is true, so without this blank input would match every item.
    if (wanted.isEmpty())
        return {};
    QStringList found;
    for (const SearchIndexItem &item : items) {
        if (within && !within->contains(item.identifier))
            continue;
        // The line breaks keep a term from matching across two fields: title "Red" and description
        // "wood" do not match "redwood".
        const QString text = item.title + u'\n' + item.description + u'\n' + item.keywords.join(u'\n');
        const bool all = std::all_of(wanted.cbegin(), wanted.cend(),
            [&](const QString &term) { return text.contains(term, Qt::CaseInsensitive); });
        if (all)
            found.append(item.identifier);
    }
    return found;
}

bool SearchIndexStore::keepOnly(const QStringList &identifiers)
{
    const QSet<QString> kept(identifiers.cbegin(), identifiers.cend());
    QStringList gone;
    for (const SearchIndexItem &item : items()) {
        if (!kept.contains(item.identifier))
            gone.append(item.identifier);
    }
    // With nothing to drop, `remove` is not called at all. Otherwise the virtual call lets a
    // subclass store the change.
    return gone.isEmpty() || remove(gone);
}

bool InMemorySearchIndex::upsert(const QList<SearchIndexItem> &items)
{
    m_items.reserve(m_items.size() + items.size());
    m_positions.reserve(m_items.size() + items.size());
    for (const SearchIndexItem &item : items) {
        const auto known = m_positions.constFind(item.identifier);
        if (known != m_positions.cend()) {
            // Replaced in place, so the item keeps its position in the order. If one batch repeats
            // an identifier, the last one wins.
            m_items[*known] = item;
        } else {
            // The size before appending is the index the new item will get, so the position has to
            // be stored first.
            m_positions.insert(item.identifier, m_items.size());
            m_items.append(item);
        }
    }
    return true;
}

bool InMemorySearchIndex::remove(const QStringList &identifiers)
{
    const QSet<QString> gone(identifiers.cbegin(), identifiers.cend());
    if (m_items.removeIf([&](const SearchIndexItem &item) { return gone.contains(item.identifier); }) == 0)
        return true;
    // A removal shifts the later items: dropping the first of a, b, c moves b from 1 to 0. Every
    // stored position may be stale, so the map is rebuilt.
    m_positions.clear();
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_positions.insert(m_items.at(i).identifier, i);
    return true;
}

std::optional<SearchIndexItem> InMemorySearchIndex::item(const QString &identifier) const
{
    const auto known = m_positions.constFind(identifier);
    if (known == m_positions.cend())
        return std::nullopt;
    return m_items.at(*known);
}

void InMemorySearchIndex::reset(QList<SearchIndexItem> items)
{
    m_items.clear();
    m_positions.clear();
    // Not the virtual upsert: a subclass that stores its changes would store
    // what it just read, and that late write could undo a newer one.
    InMemorySearchIndex::upsert(items);
}

namespace {

bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    makePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Runs on the worker thread by default. A failure leaves the earlier file as it was, and false
    // keeps the write from being counted.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateFileMode) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        qCWarning(lcSearchIndex).noquote() << "The search index could not be written:" << file.errorString();
        return false;
    }
    return true;
}

std::atomic<std::chrono::milliseconds::rep> readDelayMs {0};

/// What the file holds: none when there is no file; an unreadable one is set
/// aside and reads as empty.
std::optional<QList<SearchIndexItem>> readIndexFile(const QString &path)
{
    if (const auto ms = readDelayMs.load(std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    try {
        // A failed open is thrown as a decode error so that it takes the same way out as malformed
        // JSON: the file is set aside and the list is empty.
        if (!file.open(QIODevice::ReadOnly))
            throw json::DecodeError({}, file.errorString());
        const json::Object root(json::parse(file.readAll()), {});
        return root.required<QList<SearchIndexItem>>(u"items");
    } catch (const json::DecodeError &error) {
        // Keep the unreadable file for a look later instead of writing over it.
        const QString aside = path + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite, so an older set-aside file has to go first; only the
        // latest is kept.
        QFile::remove(aside);
        file.close();
        file.rename(aside);
        qCWarning(lcSearchIndex).noquote()
            << "The search index could not be read (" + error.describe() + "); it starts again empty.";
        return QList<SearchIndexItem> {};
    }
}

} // namespace

void LocalSearchIndex::setReadDelay(std::chrono::milliseconds delay)
{
    readDelayMs.store(delay.count(), std::memory_order_relaxed);
}

LocalSearchIndex::LocalSearchIndex(QString path)
    : m_path(path.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Quillet/search-index.json")
                            : std::move(path))
{
    // One thread runs the tasks in the order queued, so the read started below ends before any
    // write begins.
    m_writer.setMaxThreadCount(1);
    m_shared->writer = writePrivateFile;
    startLoad();
}

LocalSearchIndex::~LocalSearchIndex()
{
    // The read task holds pointers to this object and to `m_home`, so it must finish before the
    // members are destroyed.
    flush();
}

// The first wait ends the read, but its landing may still sit in the event queue, so it is done
// here. Replayed early changes can queue a save, hence the second wait. The queued landing later
// finds `m_loaded` set and returns. Call it on the constructing thread.
void LocalSearchIndex::flush()
{
    m_writer.waitForDone();
    if (!m_loaded) {
        landLoad();
        m_writer.waitForDone();
    }
}

void LocalSearchIndex::setFileWriter(FileWriter writer)
{
    // With the pool idle, no task can be using the writer while it is replaced.
    flush();
    m_shared->writer = writer ? std::move(writer) : FileWriter(writePrivateFile);
}

void LocalSearchIndex::startLoad()
{
    // m_home goes with the index: a read landing after it is dropped.
    m_writer.start([shared = m_shared, path = m_path, home = &m_home, this] {
        std::optional<QList<SearchIndexItem>> items = readIndexFile(path);
        {
            const std::lock_guard lock(shared->lock);
            // A missing file is stored as an empty list, because landLoad takes none to mean that
            // the read has not finished.
            shared->read = items.value_or(QList<SearchIndexItem> {});
        }
        QMetaObject::invokeMethod(
            home, [this] { landLoad(); }, Qt::QueuedConnection);
    });
}

void LocalSearchIndex::landLoad()
{
    if (m_loaded)
        return;
    {
        const std::lock_guard lock(m_shared->lock);
        if (!m_shared->read)
            return;
        // Not the virtual upsert: storing what was just read, landing late,
        // could undo a newer write.
        reset(std::move(*m_shared->read));
        m_shared->read.reset();
    }
    // Set before the replay, or each change below would be recorded as early again instead of
    // being applied and stored.
    m_loaded = true;
    // Each change stores itself when it changes what was read.
    for (const Change &change : std::exchange(m_early, {})) {
        // Order matters. If the file held a and b, and c was added before `keepOnly` named a and
        // c, the replay gives a, b, c and then a, c.
        switch (change.kind) {
        case Change::Upsert:
            upsert(change.items);
            break;
        case Change::Remove:
            remove(change.identifiers);
            break;
        case Change::KeepOnly:
            keepOnly(change.identifiers);
            break;
        }
    }
}

void LocalSearchIndex::scheduleSave()
{
    // The rows as they are now (shared, not copied); a write that a newer one
    // follows is skipped, so a burst of changes costs one file.
    const quint64 generation = ++m_shared->latest;
    m_writer.start([shared = m_shared, path = m_path, items = items(), generation] {
        // If changes 5, 6 and 7 come while an earlier write runs, tasks 5 and 6 find `latest` at 7
        // and return; only 7 writes, and its snapshot includes all three.
        if (generation != shared->latest)
            return;
        if (shared->writer(path, json::serialize(json::Writer().set(u"items", items).take())))
            ++shared->writes;
    });
}

bool LocalSearchIndex::upsert(const QList<SearchIndexItem> &items)
{
    if (!m_loaded) {
        // Applied in memory now so that look-ups answer at once, and recorded because landing the
        // read replaces the whole list.
        InMemorySearchIndex::upsert(items);
        m_early.append({Change::Upsert, items, {}});
        return true;
    }
    // Compared before the items go in; afterwards each would equal itself and no change would be
    // seen.
    const bool changes = std::any_of(items.cbegin(), items.cend(), [this](const SearchIndexItem &next) {
        const std::optional<SearchIndexItem> known = item(next.identifier);
        return !known || *known != next;
    });
    InMemorySearchIndex::upsert(items);
    if (changes)
        scheduleSave();
    return true;
}

bool LocalSearchIndex::remove(const QStringList &identifiers)
{
    if (!m_loaded) {
        InMemorySearchIndex::remove(identifiers);
        m_early.append({Change::Remove, {}, identifiers});
        return true;
    }
    // Also asked before the removal, since afterwards none of the identifiers would be found.
    const bool changes = std::any_of(
        identifiers.cbegin(), identifiers.cend(), [this](const QString &id) { return item(id).has_value(); });
    InMemorySearchIndex::remove(identifiers);
    if (changes)
        scheduleSave();
    return true;
}

bool LocalSearchIndex::keepOnly(const QStringList &identifiers)
{
    // The base version goes through the virtual `remove`, which schedules the save.
    if (m_loaded)
        return SearchIndexStore::keepOnly(identifiers);
    // Applied again once the file's items are in: they are kept only if named here.
    m_early.append({Change::KeepOnly, {}, identifiers});
    const QSet<QString> kept(identifiers.cbegin(), identifiers.cend());
    QStringList gone;
    for (const SearchIndexItem &item : items()) {
        if (!kept.contains(item.identifier))
            gone.append(item.identifier);
    }
    // Calls the in-memory removal directly: the virtual one would record a second early change for
    // what `KeepOnly` already covers.
    return InMemorySearchIndex::remove(gone);
}

} // namespace quillet
