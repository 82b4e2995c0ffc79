#pragma once

#include "core/RecordingSearchIndex.h"
#include "platform/SearchIndexStore.h"

#include <QDBusConnection>
#include <QLocale>
#include <QThreadPool>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quillet {

struct Recording;
class DesktopSearchProvider;

/// Recordings seen in the library, kept in a local index that the desktop
/// shell searches over the session bus (title, description, keywords).
/// Choosing a result reports its identifier ("recording/" + id) through
/// `resultChosen`.
class DesktopRecordingSearchIndex : public RecordingSearchIndex
{
    Q_OBJECT
public:
    static inline const QString domain = QStringLiteral("app.quillet.recording");
    static inline const QString identifierPrefix = QStringLiteral("recording/");

    /// Keeps the items in `store` (by default the index file in the data folder).
    explicit DesktopRecordingSearchIndex(std::unique_ptr<SearchIndexStore> store = {}, QObject *parent = nullptr);
    ~DesktopRecordingSearchIndex() override;

    /// Adds or replaces one item per recording (its `id` is the recording id), in one write.
    /// The texts are cut to a few thousand characters in all; a recording whose
    /// id names nothing (empty, "." or "..", a control character, over 200
    /// characters) is left out.
    void indexRecordings(const QList<Item> &items) override;
    /// The items are made, bounded and weighed against those held on a worker
    /// thread of the index's own; only the items that changed are then
    /// stored, on the index's thread. Changes asked for meanwhile wait their
    /// turn.
    void indexRecordingsApart(std::function<QList<Item>()> make) override;
    /// Removes the items of these recordings.
    void removeRecordings(const QStringList &recordingIds) override;
    void keepOnlyRecordings(const QStringList &recordingIds) override;
    void removeAll() override;
    /// Whether changes are still being made or waiting their turn.
    [[nodiscard]] bool isIndexing() const { return m_running || !m_queue.isEmpty(); }
    /// Answers the desktop shell's searches on `bus` from now on.
    bool publish(const QDBusConnection &bus = QDBusConnection::sessionBus());
    [[nodiscard]] const SearchIndexStore &store() const { return *m_store; }

    [[nodiscard]] static Item makeItem(const Recording &recording, const QLocale &locale = QLocale());
    /// One item per recording, in order: what the library hands to `indexRecordings`.
    [[nodiscard]] static QList<Item> makeItems(const QList<Recording> &recordings);
    /// The trimmed description, else the use case and creation time ("Meeting · Mar 4, 2026 at 3:05 PM").
    [[nodiscard]] static QString itemDescription(const Recording &recording, const QLocale &locale = QLocale());
    /// "Quillet", "recording", the use case, then the title's words longer than two characters.
    [[nodiscard]] static QStringList itemKeywords(const Recording &recording);

private:
    /// A change to the index, in the order asked for.
    struct Change
    {
        enum Kind { Index, IndexApart, Remove, KeepOnly } kind;
        QList<Item> items;
        std::function<QList<Item>()> make;
        QStringList ids;
    };
    /// Makes `change` now, or after those waiting.
    void ask(Change change);
    void apply(const Change &change);
    /// Makes the changes waiting, one after another.
    QCoro::Task<> drain();
    /// What the store keeps of `items`: bounded, without ids that name nothing.
    [[nodiscard]] static QList<SearchIndexItem> entriesFor(const QList<Item> &items);

    std::unique_ptr<SearchIndexStore> m_store;
    std::unique_ptr<DesktopSearchProvider> m_provider;
    QList<Change> m_queue;
    bool m_running = false;
    QThreadPool m_worker; // one thread: the items are made in the order asked
};

} // namespace quillet
