/*
 * Turns recordings into bounded search entries and feeds them to a store that the desktop's search
 * provider reads. Each requested change goes through `ask`, which applies it on the spot when the
 * index is idle and otherwise queues it for `drain`. Changes whose items are made apart are always
 * queued: `drain` has the worker build the entries and drop those already held, then stores the
 * rest after resuming. `m_running` stays set while `drain` is suspended, so later requests line up
 * behind it and the store sees changes in the order asked.
 */
#include "library/DesktopRecordingSearchIndex.h"

#include "platform/Background.h"
#include "platform/DesktopSearchProvider.h"
#include "design/Format.h"
#include "design/OutsideText.h"
#include "service/RecordingRecords.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillet {

namespace {

constexpr qsizetype maxIdLength = 200;
constexpr qsizetype maxDescriptionLength = 2000;
constexpr qsizetype maxKeywords = 40;
constexpr qsizetype maxKeywordLength = 60;

// Length counts UTF-16 units: an id of 200 passes, one of 201 does not.
bool namesSomething(const QString &id)
{
    if (id.isEmpty() || id.size() > maxIdLength || id == u"." || id == u"..")
        return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

// A null `store` falls back to `LocalSearchIndex`, so the other methods use `m_store` without
// checking it.
DesktopRecordingSearchIndex::DesktopRecordingSearchIndex(std::unique_ptr<SearchIndexStore> store, QObject *parent)
    : RecordingSearchIndex(parent)
    , m_store(store ? std::move(store) : std::make_unique<LocalSearchIndex>())
{
    m_worker.setMaxThreadCount(1);
}

// Defined here because the header only forward-declares `DesktopSearchProvider`, and destroying
// its `unique_ptr` needs the complete type.
DesktopRecordingSearchIndex::~DesktopRecordingSearchIndex() = default;

QList<SearchIndexItem> DesktopRecordingSearchIndex::entriesFor(const QList<Item> &items)
{
    QList<SearchIndexItem> entries;
    entries.reserve(items.size());
    for (const Item &item : items) {
        if (!namesSomething(item.id))
            continue;
        QStringList keywords;
        // `first(n)` requires n to be no larger than the list, hence the `min`: 55 keywords give
        // 40, 7 give 7.
        for (const QString &keyword : item.keywords.first(std::min(item.keywords.size(), maxKeywords)))
            keywords.append(cutForDisplay(keyword, maxKeywordLength));
        entries.append({identifierPrefix + item.id, domain, cutForDisplay(item.title),
            cutForDisplay(item.description, maxDescriptionLength), keywords});
    }
    return entries;
}

void DesktopRecordingSearchIndex::indexRecordings(const QList<Item> &items)
{
    ask({Change::Index, items, {}, {}});
}

// `make` runs on the worker thread even when the index is idle, so whatever it captures must be
// usable from there.
void DesktopRecordingSearchIndex::indexRecordingsApart(std::function<QList<Item>()> make)
{
    ask({Change::IndexApart, {}, std::move(make), {}});
}

void DesktopRecordingSearchIndex::removeRecordings(const QStringList &recordingIds)
{
    ask({Change::Remove, {}, {}, recordingIds});
}

void DesktopRecordingSearchIndex::keepOnlyRecordings(const QStringList &recordingIds)
{
    ask({Change::KeepOnly, {}, {}, recordingIds});
}

void DesktopRecordingSearchIndex::removeAll()
{
    // Goes through the queue like any change: those already waiting are still made first, then
    // cleared.
    keepOnlyRecordings({});
}

void DesktopRecordingSearchIndex::ask(Change change)
{
    // Nothing waiting: made at once, unless it is to be made apart.
    if (!isIndexing() && change.kind != Change::IndexApart) {
        apply(change);
        return;
    }
    // Waiting keeps a removal behind an earlier apart-made index; applied at once, it would be
    // undone when those entries arrive.
    m_queue.append(std::move(change));
    drain();
}

void DesktopRecordingSearchIndex::apply(const Change &change)
{
    // A failed write is logged by the store; the next library load writes again.
    QStringList identifiers;
    // Callers pass bare recording ids, while `entriesFor` stores them prefixed; without the same
    // prefix here they would match no stored entry.
    identifiers.reserve(change.ids.size());
    for (const QString &id : change.ids)
        identifiers.append(identifierPrefix + id);
    switch (change.kind) {
    case Change::Index:
        m_store->upsert(entriesFor(change.items));
        break;
    case Change::Remove:
        m_store->remove(identifiers);
        break;
    case Change::KeepOnly:
        m_store->keepOnly(identifiers);
        break;
    // `ask` and `drain` both keep this kind away from `apply`; the case only completes the switch.
    case Change::IndexApart:
        break;
    }
}

QCoro::Task<> DesktopRecordingSearchIndex::drain()
{
    // The loop already running picks up whatever was just appended, so a second one must not
    // start.
    if (m_running)
        co_return;
    QPointer<DesktopRecordingSearchIndex> self(this);
    m_running = true;
    while (!m_queue.isEmpty()) {
        Change change = m_queue.takeFirst();
        if (change.kind != Change::IndexApart) {
            apply(change);
            continue;
        }
        // What the index holds now (shared, not copied): the changes before
        // this one are in, and none comes until it is.
        auto weigh = [make = std::move(change.make), held = m_store->items()] {
            QList<SearchIndexItem> entries = entriesFor(make());
            QHash<QString, qsizetype> at;
            at.reserve(held.size());
            for (qsizetype i = 0; i < held.size(); ++i)
                at.insert(held.at(i).identifier, i);
            // Drops entries equal in every compared field to the held one; a new identifier or a
            // changed title stays, so an unchanged library leads to no write.
            entries.removeIf([&](const SearchIndexItem &entry) {
                const auto known = at.constFind(entry.identifier);
                return known != at.cend() && held.at(*known) == entry;
            });
            return entries;
        };
        QList<SearchIndexItem> changed;
        try {
            changed = co_await inBackground(std::move(weigh), &m_worker);
        } catch (...) {
            // Nothing made, nothing stored: the next load indexes again.
        }
        // The index may have been destroyed during the wait; `self` lives in the coroutine frame,
        // so it can be tested before any member is touched.
        if (!self)
            co_return;
        if (!changed.isEmpty())
            m_store->upsert(changed);
    }
    m_running = false;
}

bool DesktopRecordingSearchIndex::publish(const QDBusConnection &bus)
{
    // Made once and kept: calling again with another bus reuses the provider, and `resultChosen`
    // is not connected twice.
    if (!m_provider) {
        m_provider = std::make_unique<DesktopSearchProvider>(*m_store);
        // The identifier goes on whole; opening the recording it names is the shell's decision.
        connect(m_provider.get(), &DesktopSearchProvider::activated, this, &RecordingSearchIndex::resultChosen);
    }
    return m_provider->publish(bus);
}

RecordingSearchIndex::Item DesktopRecordingSearchIndex::makeItem(const Recording &recording, const QLocale &locale)
{
    return {recording.id, recording.title, itemDescription(recording, locale), itemKeywords(recording)};
}

QList<RecordingSearchIndex::Item> DesktopRecordingSearchIndex::makeItems(const QList<Recording> &recordings)
{
    QList<Item> items;
    items.reserve(recordings.size());
    for (const Recording &recording : recordings)
        items.append(makeItem(recording));
    return items;
}

QString DesktopRecordingSearchIndex::itemDescription(const Recording &recording, const QLocale &locale)
{
    // A description of only whitespace counts as none and falls through to the label.
    if (recording.description) {
        const QString trimmed = recording.description->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const QString label = meta(recording.useCase()).label;
    const std::optional<QDateTime> created = recording.createdDate();
    if (!created)
        return label;
    return label + QStringLiteral(" \u00b7 ") + formatAbsoluteDate(*created, locale);
}

QStringList DesktopRecordingSearchIndex::itemKeywords(const Recording &recording)
{
    // These come first so that the cut to 40 in `entriesFor` spares them, leaving room for 37
    // title words.
    QStringList keywords {QStringLiteral("Quillet"), QStringLiteral("recording"), meta(recording.useCase()).label};

    // Words are runs of letters and digits, counted in characters as the user
    // sees them (a letter with its combining accents is one).
    const QString &title = recording.title;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    qsizetype wordStart = -1;
    qsizetype wordLength = 0;
    // Closes the word running up to `end`, if there is one. In "Q3 plan", "Q3" has length 2 and is
    // dropped; "plan" starts at 3 and ends at 7, so `mid(3, 4)` is kept. The offsets are UTF-16
    // units while `wordLength` counts graphemes, so the two can differ.
    auto endWord = [&](qsizetype end) {
        if (wordStart >= 0 && wordLength > 2)
            keywords.append(title.mid(wordStart, end - wordStart));
        wordStart = -1;
        wordLength = 0;
    };
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        // The grapheme's first code point decides its kind; going through UCS-4 joins surrogate
        // pairs, so letters beyond the 16-bit range are recognised too.
        const char32_t first = QStringView(title).mid(start, end - start).toUcs4().value(0);
        const bool wordCharacter = QChar::isLetterOrNumber(first);
        if (wordCharacter) {
            if (wordStart < 0)
                wordStart = start;
            ++wordLength;
        } else {
            endWord(start);
        }
        start = end;
    }
    // A title ending in a letter or digit has no separator to close its last word.
    endWord(title.size());
    return keywords;
}

} // namespace quillet
