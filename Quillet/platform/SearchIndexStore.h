#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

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
    /// Every item, in the order first added.
    [[nodiscard]] virtual QList<SearchIndexItem> items() const = 0;

    /// The item with this identifier.
    [[nodiscard]] virtual std::optional<SearchIndexItem> item(const QString &identifier) const;
    /// Identifiers of the items every one of `terms` occurs in (title,
    /// description or a keyword, ignoring case); none for no terms.
    [[nodiscard]] QStringList search(const QStringList &terms) const;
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
/// application's data folder), rewritten atomically once per change, private
/// to the user (0600 in a 0700 folder). A file
/// that cannot be read is set aside and the index starts empty: the library
/// fills it again as it loads.
class LocalSearchIndex : public InMemorySearchIndex
{
public:
    explicit LocalSearchIndex(QString path = {});

    bool upsert(const QList<SearchIndexItem> &items) override;
    bool remove(const QStringList &identifiers) override;
    [[nodiscard]] QString path() const { return m_path; }

private:
    void load();
    bool save();

    QString m_path;
};

} // namespace quillet
