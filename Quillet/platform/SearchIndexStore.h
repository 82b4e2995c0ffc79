#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>

namespace quilletkit::json {
class Object;
}

namespace quillet {

/// One entry of the desktop search index.
struct SearchIndexItem
{
    QString identifier; ///< unique within the index ("recording/" + id)
    QString domain; ///< the kind of thing ("app.quillet.recording")
    QString title;
    QString description;
    QStringList keywords;

    static SearchIndexItem fromJson(const quilletkit::json::Object &json);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const SearchIndexItem &, const SearchIndexItem &) = default;
};

/// Where searchable items are kept for the desktop's search.
class SearchIndexStore
{
public:
    virtual ~SearchIndexStore() = default;

    /// Adds the items, replacing any with the same identifier. False when they could not be stored.
    virtual bool upsert(const QList<SearchIndexItem> &items) = 0;
    /// Removes the items with these identifiers. False when the change could not be stored.
    virtual bool remove(const QStringList &identifiers) = 0;
    /// Removes every item whose identifier is not one of these.
    virtual bool keepOnly(const QStringList &identifiers);
    /// Every item, in the order first added.
    [[nodiscard]] virtual QList<SearchIndexItem> items() const = 0;

    /// The item with this identifier.
    [[nodiscard]] virtual std::optional<SearchIndexItem> item(const QString &identifier) const;
    /// Identifiers of the items every one of `terms` occurs in (title,
    /// description or a keyword, ignoring case); none for no terms.
    [[nodiscard]] QStringList search(const QStringList &terms) const;
    /// `search` over `items`, in their order, keeping only identifiers in
    /// `within` when it is given; safe on any thread.
    [[nodiscard]] static QStringList matching(
        const QList<SearchIndexItem> &items, const QStringList &terms, const QSet<QString> *within = nullptr);
};

/// An index in memory (tests), keyed by identifier so that merging a whole
/// library costs one look-up per item.
class InMemorySearchIndex : public SearchIndexStore
{
public:
    bool upsert(const QList<SearchIndexItem> &items) override;
    bool remove(const QStringList &identifiers) override;
    [[nodiscard]] QList<SearchIndexItem> items() const override { return m_items; }
    [[nodiscard]] std::optional<SearchIndexItem> item(const QString &identifier) const override;

protected:
    /// Replaces every item (as read from a file), keeping the last of repeated identifiers.
    void reset(QList<SearchIndexItem> items);

private:
    QList<SearchIndexItem> m_items;
    QHash<QString, qsizetype> m_positions; ///< identifier → index in m_items
};

/// The index kept in one JSON file (by default "search-index.json" in the
/// application's data folder), rewritten atomically, private to the user
/// (0600 in a 0700 folder). A file that cannot be read is set aside and the
/// index starts empty: the library fills it again as it loads.
///
/// The file is read by the worker thread too, once, after construction: the
/// index answers from what is in memory, and holds what the file held once
/// that lands (on the thread that made the index). Changes made before then
/// are applied over what was read, and the file is written only after it.
///
/// Changes take effect in memory at once. The file is written by a worker
/// thread of its own, never on the caller's: the whole file is a large part
/// of a second on a busy disk, and every library load indexes its rows. A
/// change that changes nothing (the same rows loaded again) writes nothing,
/// and changes made while a write runs are written together after it. A
/// failed write is logged; the next change writes again.
class LocalSearchIndex : public InMemorySearchIndex
{
public:
    /// Writes the whole file: the path and its bytes; true when written.
    using FileWriter = std::function<bool(const QString &path, const QByteArray &bytes)>;

    explicit LocalSearchIndex(QString path = {});
    /// Waits for the file to hold every change.
    ~LocalSearchIndex() override;

    bool upsert(const QList<SearchIndexItem> &items) override;
    bool remove(const QStringList &identifiers) override;
    bool keepOnly(const QStringList &identifiers) override;
    [[nodiscard]] QString path() const { return m_path; }

    /// Waits until the file has been read (and what it held is in the
    /// index) and until the file holds every change made so far.
    void flush();
    /// Files written so far.
    [[nodiscard]] int writes() const { return m_shared->writes; }
    /// What writes the file (tests: a slow disk); none: an atomic private file.
    void setFileWriter(FileWriter writer);
    /// Tests: reading the file first waits this long, as on a slow disk.
    static void setReadDelay(std::chrono::milliseconds delay);

private:
    struct Shared
    {
        FileWriter writer;
        std::atomic<quint64> latest {0};
        std::atomic<int> writes {0};
        std::mutex lock;
        std::optional<QList<SearchIndexItem>> read; // lock; what the file held, once read
    };
    /// A change made before the file was read, applied again over what it held.
    struct Change
    {
        enum Kind { Upsert, Remove, KeepOnly } kind;
        QList<SearchIndexItem> items;
        QStringList identifiers;
    };

    void startLoad();
    void landLoad();
    void scheduleSave();

    QString m_path;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    bool m_loaded = false;
    QList<Change> m_early; // changes made before the file's items landed
    QObject m_home; // where the read lands: the constructing thread
    QThreadPool m_writer; // one thread, so the read and the writes land in order
};

} // namespace quillet
