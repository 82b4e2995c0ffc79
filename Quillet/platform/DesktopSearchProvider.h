#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace quillet {

class SearchIndexStore;

/// Answers the desktop shell's searches from the local index, as an
/// org.gnome.Shell.SearchProvider2 object on the session bus. A search asked
/// over the bus is answered from a worker: over a big library it takes longer
/// than a frame, and the shell asks on every key typed.
class DesktopSearchProvider : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    static inline const QString objectPath = QStringLiteral("/com/quillet/macos/SearchProvider");

    explicit DesktopSearchProvider(const SearchIndexStore &index, QObject *parent = nullptr);
    ~DesktopSearchProvider() override;

    /// Publishes the object at `objectPath` on `bus`.
    bool publish(const QDBusConnection &bus = QDBusConnection::sessionBus());

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetInitialResultSet(const QStringList &terms);
    Q_SCRIPTABLE QStringList GetSubsearchResultSet(const QStringList &previousResults, const QStringList &terms);
    Q_SCRIPTABLE QList<QVariantMap> GetResultMetas(const QStringList &identifiers);
    Q_SCRIPTABLE void ActivateResult(const QString &identifier, const QStringList &terms, uint timestamp);
    Q_SCRIPTABLE void LaunchSearch(const QStringList &terms, uint timestamp);

Q_SIGNALS:
    /// The user chose the result with this item identifier.
    void activated(const QString &identifier);
    /// The user asked to see the search in the application itself.
    void launchRequested(const QStringList &terms);

private:
    /// The identifiers matching `terms`, kept to `previous` when given.
    QStringList answer(const QStringList &terms, std::optional<QStringList> previous);

    const SearchIndexStore &m_index;
    std::optional<QDBusConnection> m_bus; // set once published
};

} // namespace quillet
