#include "library/DesktopRecordingSearchIndex.h"

#include "platform/DesktopSearchProvider.h"
#include "design/Format.h"
#include "design/OutsideText.h"
#include "service/RecordingRecords.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillet {

namespace {

constexpr qsizetype maxIdLength = 200;
constexpr qsizetype maxDescriptionLength = 2000;
constexpr qsizetype maxKeywords = 40;
constexpr qsizetype maxKeywordLength = 60;

bool namesSomething(const QString &id)
{
    if (id.isEmpty() || id.size() > maxIdLength || id == u"." || id == u"..")
        return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

DesktopRecordingSearchIndex::DesktopRecordingSearchIndex(std::unique_ptr<SearchIndexStore> store, QObject *parent)
    : RecordingSearchIndex(parent)
    , m_store(store ? std::move(store) : std::make_unique<LocalSearchIndex>())
{ }

DesktopRecordingSearchIndex::~DesktopRecordingSearchIndex() = default;

void DesktopRecordingSearchIndex::indexRecordings(const QList<Item> &items)
{
    QList<SearchIndexItem> entries;
    entries.reserve(items.size());
    for (const Item &item : items) {
        if (!namesSomething(item.id))
            continue;
        QStringList keywords;
        for (const QString &keyword : item.keywords.first(std::min(item.keywords.size(), maxKeywords)))
            keywords.append(cutForDisplay(keyword, maxKeywordLength));
        entries.append({identifierPrefix + item.id, domain, cutForDisplay(item.title),
            cutForDisplay(item.description, maxDescriptionLength), keywords});
    }
    // A failed write is logged by the store; the next library load writes again.
    m_store->upsert(entries);
}

void DesktopRecordingSearchIndex::removeRecordings(const QStringList &recordingIds)
{
    QStringList identifiers;
    for (const QString &id : recordingIds)
        identifiers.append(identifierPrefix + id);
    m_store->remove(identifiers);
}

void DesktopRecordingSearchIndex::keepOnlyRecordings(const QStringList &recordingIds)
{
    QStringList kept;
    kept.reserve(recordingIds.size());
    for (const QString &id : recordingIds)
        kept.append(identifierPrefix + id);
    m_store->keepOnly(kept);
}

void DesktopRecordingSearchIndex::removeAll()
{
    keepOnlyRecordings({});
}

bool DesktopRecordingSearchIndex::publish(const QDBusConnection &bus)
{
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
    QStringList keywords {QStringLiteral("Quillet"), QStringLiteral("recording"), meta(recording.useCase()).label};

    // Words are runs of letters and digits, counted in characters as the user
    // sees them (a letter with its combining accents is one).
    const QString &title = recording.title;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    qsizetype wordStart = -1;
    qsizetype wordLength = 0;
    auto endWord = [&](qsizetype end) {
        if (wordStart >= 0 && wordLength > 2)
            keywords.append(title.mid(wordStart, end - wordStart));
        wordStart = -1;
        wordLength = 0;
    };
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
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
    endWord(title.size());
    return keywords;
}

} // namespace quillet
