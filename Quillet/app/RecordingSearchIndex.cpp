/*
 * Turns recordings into desktop search items and turns a chosen result back into a recording id.
 * Items go into the shared store, which the search provider created by publish() is also given.
 * Both directions rely on the same identifier prefix: makeItem() and removeRecordings() add it,
 * and recordingIdOf() strips it.
 */
#include "RecordingSearchIndex.h"

#include "DesktopSearchProvider.h"
#include "Format.h"
#include "RecordingRecords.h"

#include <QTextBoundaryFinder>

namespace quillet {

RecordingSearchIndex::RecordingSearchIndex(SearchIndexStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{ }

// Defined here because destroying m_provider needs the complete DesktopSearchProvider type, which
// the header only declares.
RecordingSearchIndex::~RecordingSearchIndex() = default;

void RecordingSearchIndex::indexRecordings(const QList<Recording> &recordings)
{
    QList<SearchIndexItem> items;
    items.reserve(recordings.size());
    for (const Recording &recording : recordings)
        items.append(makeItem(recording));
    // A failed write is logged by the store; the next library load writes again.
    m_store.upsert(items);
}

void RecordingSearchIndex::removeRecordings(const QStringList &recordingIds)
{
    QStringList identifiers;
    for (const QString &id : recordingIds)
        identifiers.append(identifierPrefix + id);
    m_store.remove(identifiers);
}

bool RecordingSearchIndex::publish(const QDBusConnection &bus)
{
    // The provider is created and connected once; a repeated call only publishes it again, so one
    // activation never emits a request twice.
    if (!m_provider) {
        m_provider = std::make_unique<DesktopSearchProvider>(m_store);
        connect(m_provider.get(), &DesktopSearchProvider::activated, this, [this](const QString &identifier) {
            if (const std::optional<QString> id = recordingIdOf(identifier))
                Q_EMIT openRecordingRequested(*id);
        });
        connect(m_provider.get(), &DesktopSearchProvider::launchRequested, this, &RecordingSearchIndex::showRequested);
    }
    return m_provider->publish(bus);
}

SearchIndexItem RecordingSearchIndex::makeItem(const Recording &recording, const QLocale &locale)
{
    return {identifierPrefix + recording.id, domain, recording.title, itemDescription(recording, locale),
        itemKeywords(recording)};
}

QString RecordingSearchIndex::itemDescription(const Recording &recording, const QLocale &locale)
{
    // A description of nothing but white space is treated like a missing one and falls through to
    // the label.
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

QStringList RecordingSearchIndex::itemKeywords(const Recording &recording)
{
    QStringList keywords {QStringLiteral("Quillet"), QStringLiteral("recording"), meta(recording.useCase()).label};

    // Words are runs of letters and digits, counted in characters as the user
    // sees them (a letter with its combining accents is one).
    const QString &title = recording.title;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    qsizetype wordStart = -1;
    qsizetype wordLength = 0;
    // Closes the open word, if there is one; `end` is exclusive. In "Q3 plan" the space closes
    // "Q3", whose length 2 is too short, and the end of the title closes "plan" (start 3, end 7),
    // which is kept.
    auto endWord = [&](qsizetype end) {
        if (wordStart >= 0 && wordLength > 2)
            keywords.append(title.mid(wordStart, end - wordStart));
        wordStart = -1;
        wordLength = 0;
    };
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        // The first code point decides for the whole character. Converting to UCS-4 joins
        // surrogate pairs, so letters outside the basic plane are recognised, and a combining
        // accent does not split a word.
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
    // The last word has no separator after it to close it.
    endWord(title.size());
    return keywords;
}

std::optional<QString> RecordingSearchIndex::recordingIdOf(const QString &identifier)
{
    if (!identifier.startsWith(identifierPrefix))
        return std::nullopt;
    const QString id = identifier.mid(identifierPrefix.size());
    // The bare prefix "recording/" names no recording.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace quillet
