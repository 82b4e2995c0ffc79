#include "DesktopSearchProvider.h"

#include "SearchIndexStore.h"

#include <QDBusMetaType>
#include <QSet>

namespace quillet {

DesktopSearchProvider::DesktopSearchProvider(const SearchIndexStore &index, QObject *parent)
    : QObject(parent)
    , m_index(index)
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

DesktopSearchProvider::~DesktopSearchProvider()
{
    if (m_bus)
        m_bus->unregisterObject(objectPath);
}

bool DesktopSearchProvider::publish(const QDBusConnection &bus)
{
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
    return m_index.search(terms);
}

QStringList DesktopSearchProvider::GetSubsearchResultSet(const QStringList &previousResults, const QStringList &terms)
{
    // Asked on every key typed, over as many results as the library holds.
    const QSet<QString> previous(previousResults.cbegin(), previousResults.cend());
    QStringList narrowed = m_index.search(terms);
    narrowed.removeIf([&](const QString &id) { return !previous.contains(id); });
    return narrowed;
}

QList<QVariantMap> DesktopSearchProvider::GetResultMetas(const QStringList &identifiers)
{
    QList<QVariantMap> metas;
    for (const QString &identifier : identifiers) {
        const std::optional<SearchIndexItem> item = m_index.item(identifier);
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
