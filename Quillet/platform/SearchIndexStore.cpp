#include "SearchIndexStore.h"

#include "PrivateFiles.h"

#include <quilletkit/Json.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSearchIndex, "com.quillet.macos.searchIndex")

namespace quillet {

namespace json = quilletkit::json;

SearchIndexItem SearchIndexItem::fromJson(const json::Object &json)
{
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
    QStringList wanted;
    for (const QString &term : terms) {
        if (!term.trimmed().isEmpty())
            wanted.append(term.trimmed());
    }
    if (wanted.isEmpty())
        return {};
    QStringList found;
    for (const SearchIndexItem &item : items()) {
        const QString text = item.title + u'\n' + item.description + u'\n' + item.keywords.join(u'\n');
        const bool all = std::all_of(wanted.cbegin(), wanted.cend(),
            [&](const QString &term) { return text.contains(term, Qt::CaseInsensitive); });
        if (all)
            found.append(item.identifier);
    }
    return found;
}

bool InMemorySearchIndex::upsert(const QList<SearchIndexItem> &items)
{
    m_items.reserve(m_items.size() + items.size());
    m_positions.reserve(m_items.size() + items.size());
    for (const SearchIndexItem &item : items) {
        const auto known = m_positions.constFind(item.identifier);
        if (known != m_positions.cend()) {
            m_items[*known] = item;
        } else {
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
    upsert(items);
}

LocalSearchIndex::LocalSearchIndex(QString path)
    : m_path(path.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Quillet/search-index.json")
                            : std::move(path))
{
    load();
}

void LocalSearchIndex::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw json::DecodeError({}, file.errorString());
        const json::Object root(json::parse(file.readAll()), {});
        reset(root.required<QList<SearchIndexItem>>(u"items"));
    } catch (const json::DecodeError &error) {
        // Keep the unreadable file for a look later instead of writing over it.
        const QString aside = m_path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        file.close();
        file.rename(aside);
        qCWarning(lcSearchIndex).noquote()
            << "The search index could not be read (" + error.describe() + "); it starts again empty.";
        reset({});
    }
}

bool LocalSearchIndex::save()
{
    makePrivateFolder(QFileInfo(m_path).absolutePath());
    const QByteArray bytes = json::serialize(json::Writer().set(u"items", items()).take());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateFileMode) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        qCWarning(lcSearchIndex).noquote() << "The search index could not be written:" << file.errorString();
        return false;
    }
    return true;
}

bool LocalSearchIndex::upsert(const QList<SearchIndexItem> &items)
{
    InMemorySearchIndex::upsert(items);
    return save();
}

bool LocalSearchIndex::remove(const QStringList &identifiers)
{
    InMemorySearchIndex::remove(identifiers);
    return save();
}

} // namespace quillet
