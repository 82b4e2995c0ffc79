/*
 * Serves desktop searches over D-Bus from the search index. Both result-set calls go through
 * answer, which matches on a worker for a bus call and directly for a plain one. The identifiers
 * found come back to GetResultMetas, which looks each up in the index as it is by then. Choosing a
 * result or opening the search only emits a signal, and bus calls can arrive only after publish
 * has succeeded.
 */
#include "platform/DesktopSearchProvider.h"

#include "platform/SearchIndexStore.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet {

DesktopSearchProvider::DesktopSearchProvider(const SearchIndexStore &index, QObject *parent)
    : QObject(parent)
    , m_index(index)
{
    // QtDBus can marshal the list of maps that GetResultMetas returns only once the type is
    // registered.
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

DesktopSearchProvider::~DesktopSearchProvider()
{
    if (m_bus)
        m_bus->unregisterObject(objectPath);
}

bool DesktopSearchProvider::publish(const QDBusConnection &bus)
{
    // Once published, a further call changes nothing, even if it names another bus.
    if (m_bus)
        return true;
    QDBusConnection connection = bus;
    if (!connection.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    m_bus = connection;
    return true;
}

QStringList DesktopSearchProvider::GetInitialResultSet(const QStringList &terms)
{
    return answer(terms, std::nullopt);
}

QStringList DesktopSearchProvider::GetSubsearchResultSet(const QStringList &previousResults, const QStringList &terms)
{
    return answer(terms, previousResults);
}

QStringList DesktopSearchProvider::answer(const QStringList &terms, std::optional<QStringList> previous)
{
    // The items as they stand now (shared, not copied); the search reads them
    // on a worker while the index goes on changing here.
    auto search = [items = m_index.items(), terms, previous = std::move(previous)] {
        if (!previous)
            return SearchIndexStore::matching(items, terms);
        // Asked on every key typed, over as many results as the library holds.
        const QSet<QString> within(previous->cbegin(), previous->cend());
        return SearchIndexStore::matching(items, terms, &within);
    };
    if (!calledFromDBus())
        return search();
    // With the reply delayed, QtDBus ignores the empty list returned below, and the continuation
    // sends the real answer. The request and its connection are copied now because the call
    // context ends when this slot returns; the continuation runs on this object's thread.
    setDelayedReply(true);
    QtConcurrent::run(std::move(search))
        .then(this, [request = message(), bus = connection()](const QStringList &found) {
            bus.send(request.createReply(found));
        });
    return {};
}

QList<QVariantMap> DesktopSearchProvider::GetResultMetas(const QStringList &identifiers)
{
    QList<QVariantMap> metas;
    for (const QString &identifier : identifiers) {
        const std::optional<SearchIndexItem> item = m_index.item(identifier);
        // An item may have left the index since the search, so the reply can be shorter than the
        // list asked for.
        if (!item)
            continue;
        metas.append({
            {QStringLiteral("id"), item->identifier},
            {QStringLiteral("name"), item->title},
            {QStringLiteral("description"), item->description},
            {QStringLiteral("gicon"), QStringLiteral("quillet")},
        });
    }
    return metas;
}

void DesktopSearchProvider::ActivateResult(const QString &identifier, const QStringList &, uint)
{
    Q_EMIT activated(identifier);
}

void DesktopSearchProvider::LaunchSearch(const QStringList &terms, uint)
{
    Q_EMIT launchRequested(terms);
}

} // namespace quillet
