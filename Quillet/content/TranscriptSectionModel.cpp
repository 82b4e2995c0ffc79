/*
 * Feeds a transcript card with rows, speaker names and highlights. A transcript enters through
 * setTranscript and adoptTranscript, which have its texts folded for comparison, on a worker when
 * it is long, and rebuild the rows; a query then passes through setSearchText, matchingIndices and
 * applyFilter. Generation counters decide whether a worker's result still belongs to what is
 * shown. Edits, names and highlights lie over the unchanged transcript, looked up by segment id,
 * speaker label and start time. Requests are coroutines: after each suspension they check a
 * QPointer to the model before touching its members.
 */
#include "content/TranscriptSectionModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "platform/Background.h"
#include "service/RecordBuilders.h"

#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcTranscript, "com.quillet.macos.transcript")

namespace quillet {

namespace {

const QString renameFailed = QStringLiteral("Couldn't rename that speaker.");
const QString addHighlightFailed = QStringLiteral("Couldn't save that highlight. Try again.");
const QString removeHighlightFailed = QStringLiteral("Couldn't remove that highlight. Try again.");

template <typename T> QVariantMap toVariantMap(const QHash<QString, T> &hash)
{
    QVariantMap map;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Anything but a string, such as QML's undefined or a number, counts as no label. An empty string
// is still a label.
std::optional<QString> labelFrom(const QVariant &label)
{
    if (!label.isValid() || label.isNull() || label.typeId() != QMetaType::QString)
        return std::nullopt;
    return label.toString();
}

} // namespace

TranscriptSectionModel::TranscriptSectionModel(QObject *parent)
    : TranscriptSectionModel(nullptr, parent)
{ }

TranscriptSectionModel::TranscriptSectionModel(APIClient *api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{
    // The preview is derived from the transcript alone, so its own signal simply follows; an edit
    // does not change it.
    connect(this, &TranscriptSectionModel::transcriptChanged, this, &TranscriptSectionModel::previewTextChanged);
}

TranscriptSectionModel::~TranscriptSectionModel() = default;

APIClient *TranscriptSectionModel::api() const
{
    // A client given at construction wins over the app state's. With neither the result is null,
    // which the request coroutines treat as a failed request.
    if (m_api)
        return m_api;
    return m_appState ? &m_appState->api() : nullptr;
}

void TranscriptSectionModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    Q_EMIT appStateChanged();
}

void TranscriptSectionModel::setRecordingId(const QString &id)
{
    if (m_recordingId == id)
        return;
    // Set before the load below, which reads the id as soon as it starts. The old highlights are
    // cleared first, so they don't stay on screen while the request runs.
    m_recordingId = id;
    Q_EMIT recordingIdChanged();
    if (!m_highlightsWanted)
        return;
    if (!m_highlights.isEmpty())
        setHighlights({});
    loadHighlightsLater();
}

namespace {
// A short transcript folds in no time; a long one's folding would hold the
// interface thread for frames.
constexpr qsizetype foldedHereBelow = 500;
} // namespace

void TranscriptSectionModel::setTranscript(const TranscriptResponse &transcript)
{
    // Counted on the direct path too: a short transcript given while a long one is still being
    // folded must make that older one's arrival void.
    const quint64 given = ++m_givenGeneration;
    if (m_searchText.trimmed().isEmpty() || transcript.segments.size() < foldedHereBelow) {
        adoptTranscript(transcript, {});
        return;
    }
    // A long transcript that replaces the one shown while a search is open
    // (a reload) is folded on the worker first: the search goes on over the
    // transcript shown until the new one comes in with its fold.
    auto fold = [segments = transcript.segments] { return foldedSegmentTexts(segments); };
    // The callback runs long after this call returns, so it captures the transcript by value; the
    // reference parameter may be gone by then.
    QCoro::connect(
        inBackground(std::move(fold), recordBuilder()), this, [this, given, transcript](QList<QString> folded) {
            // If transcripts 4 and 5 are both given while a search is open, the fold for 4 finds
            // the counter at 5 and is dropped, whichever fold lands first.
            if (given == m_givenGeneration)
                adoptTranscript(transcript, std::move(folded));
        });
}

void TranscriptSectionModel::adoptTranscript(const TranscriptResponse &transcript, QList<QString> folded)
{
    // From here to the reset of the rows this model emits no signal of its own, so its listeners
    // don't meet the new transcript paired with indices into the old one.
    m_transcript = transcript;
    // Made at the first look-up: only an edit or a highlight needs it, and
    // a long transcript's would hold up the page's opening.
    m_segmentIndex.clear();
    // Replaced even when `folded` is empty. isFolded compares only sizes, so the old texts of an
    // equally long transcript would pass for the new one's.
    m_foldedTexts = std::move(folded);
    // Makes a fold that foldLater started for the previous transcript stale; its callback compares
    // this number.
    ++m_transcriptGeneration;
    m_filterAwaitsFold = false;
    // Without a query the rows need no folded text, so the fold can wait. With one,
    // matchingIndices below reads the folded texts and they must be complete.
    if (m_searchText.trimmed().isEmpty())
        foldLater();
    else
        ensureFolded();
    // A reset rather than a filter: the old indices point into another transcript, so there are no
    // rows to carry over.
    m_segments.reset(matchingIndices());
    Q_EMIT transcriptChanged();
    Q_EMIT filterChanged();
}

void TranscriptSectionModel::foldLater()
{
    // Also ends here when the query was cleared while setTranscript's worker folded: the texts
    // arrived with the transcript.
    if (isFolded())
        return;
    if (m_transcript.segments.size() < foldedHereBelow) {
        ensureFolded();
        return;
    }
    auto fold = [segments = m_transcript.segments] { return foldedSegmentTexts(segments); };
    const quint64 generation = m_transcriptGeneration;
    // Lets foldIsUnderWay tell that the worker is busy with the transcript shown, not with an
    // earlier one.
    m_foldingGeneration = generation;
    // Folded on the thread that builds long records: the copies live as long
    // as the transcript, packed together rather than among a parse's pieces.
    QCoro::connect(inBackground(std::move(fold), recordBuilder()), this, [this, generation](QList<QString> folded) {
        if (generation != m_transcriptGeneration || isFolded())
            return;
        m_foldedTexts = std::move(folded);
        // The flag is taken and cleared in one step, so the delayed filter runs once. If the query
        // was cleared meanwhile, setSearchText has already lowered the flag and shown all rows.
        if (std::exchange(m_filterAwaitsFold, false))
            applyFilter();
    });
}

bool TranscriptSectionModel::isFolded() const
{
    // The sizes stand in for a flag, so the two lists must be replaced together. An empty
    // transcript counts as folded, 0 being equal to 0.
    return m_foldedTexts.size() == m_transcript.segments.size();
}

bool TranscriptSectionModel::foldIsUnderWay() const
{
    // Both counters start at 0, but the empty transcript of a new model is already folded, so this
    // is false until a real fold is handed over.
    return !isFolded() && m_foldingGeneration == m_transcriptGeneration;
}

void TranscriptSectionModel::ensureFolded()
{
    if (!isFolded())
        m_foldedTexts = foldedSegmentTexts(m_transcript.segments);
}

void TranscriptSectionModel::setQmlTranscript(const QVariant &transcript)
{
    // A value of another type, undefined included, empties the card instead of leaving the
    // previous transcript in place.
    setTranscript(
        transcript.canConvert<TranscriptResponse>() ? transcript.value<TranscriptResponse>() : TranscriptResponse());
}

QString TranscriptSectionModel::previewText() const
{
    // Two lines are shown: a long day's transcript is cut well before layout.
    constexpr qsizetype shownLength = 2000;
    // The service's full text, as it sent it; the segments' only without one.
    if (!m_transcript.fullText.isEmpty())
        return m_transcript.fullText.left(shownLength);
    QString text;
    for (const Segment &segment : m_transcript.segments) {
        // Checked before each segment, so the last one added may overrun and the final cut trims
        // it: 1,990 characters, a space and a segment of 40 make 2,031, returned as 2,000.
        if (text.size() >= shownLength)
            break;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += segment.text;
    }
    return text.left(shownLength);
}

void TranscriptSectionModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    // The text changes at once even when the rows must wait, so the search field doesn't lag
    // behind the typing.
    m_searchText = text;
    Q_EMIT searchTextChanged();
    const bool searching = !m_searchText.trimmed().isEmpty();
    // A long transcript's first key while its worker still folds: the rows
    // follow once the fold lands, rather than the whole transcript being
    // folded again here, between two frames.
    m_filterAwaitsFold = searching && foldIsUnderWay();
    if (m_filterAwaitsFold)
        return;
    if (searching)
        ensureFolded();
    applyFilter();
}

void TranscriptSectionModel::applyFilter()
{
    // A view has to answer with keepRowsInPlace during this emission, through a direct connection,
    // because the range is read on the next line.
    Q_EMIT filterAboutToChange();
    m_segments.filter(matchingIndices(), m_keptFirst, m_keptLast);
    // The range holds for one filter only. Back at the full span, a view that doesn't answer the
    // next time gets all its rows changed run by run.
    m_keptFirst = 0;
    m_keptLast = std::numeric_limits<int>::max();
    Q_EMIT filterChanged();
}

void TranscriptSectionModel::keepRowsInPlace(int first, int last)
{
    m_keptFirst = first;
    m_keptLast = last;
}

QList<qsizetype> TranscriptSectionModel::matchingIndices() const
{
    // Trimmed and folded like the texts it is compared with: "  Tea " looks for "tea". An empty
    // query matches before the folded texts are read, so they may still be missing then.
    const QString query = m_searchText.trimmed().toCaseFolded();
    QList<qsizetype> matches;
    const qsizetype count = m_transcript.segments.size();
    matches.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (query.isEmpty() || m_foldedTexts.at(i).contains(query))
            matches.append(i);
    }
    return matches;
}

int TranscriptSectionModel::matchIn(const QString &text) const
{
    // With the query "tea", "green tea" gives 6, and a text that starts with it gives 0, so
    // callers must test for -1 rather than for zero.
    const QString query = m_searchText.trimmed().toCaseFolded();
    // Folding keeps each character in its place: the place found is the text's own.
    return query.isEmpty() ? -1 : int(foldedForSearch(text).indexOf(query));
}

QList<Segment> TranscriptSectionModel::filteredSegments() const
{
    // The indices shown point into the current transcript, because adoptTranscript replaces both
    // in one go.
    QList<Segment> shown;
    for (qsizetype index : m_segments.shownIndices())
        shown.append(m_transcript.segments.at(index));
    return shown;
}

QString TranscriptSectionModel::matchCountText() const
{
    if (m_searchText.isEmpty())
        return {};
    // Counts the rows shown. While a query waits for its fold this is still the previous rows'
    // count; filterChanged announces the new one.
    const qsizetype count = m_segments.rowCount();
    return QString::number(count) + (count == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

QVariantMap TranscriptSectionModel::qmlEditingText() const
{
    return toVariantMap(m_editingText);
}

QVariantMap TranscriptSectionModel::qmlNameOverrides() const
{
    return toVariantMap(m_nameOverrides);
}

void TranscriptSectionModel::setRenameText(const QString &text)
{
    if (m_renameText == text)
        return;
    m_renameText = text;
    Q_EMIT renameTextChanged();
}

void TranscriptSectionModel::setRenamingSpeaker(std::optional<Speaker> speaker)
{
    if (m_renamingSpeaker == speaker)
        return;
    m_renamingSpeaker = std::move(speaker);
    Q_EMIT renamingSpeakerChanged();
}

void TranscriptSectionModel::setEditSaveError(const QString &error)
{
    // An unchanged message is not announced again, so a caller that needs a repeated failure
    // noticed must clear it first, as saveEdits does.
    if (m_editSaveError == error)
        return;
    m_editSaveError = error;
    Q_EMIT editSaveErrorChanged();
}

void TranscriptSectionModel::setHighlights(QList<TranscriptHighlight> highlights)
{
    // Every change to the highlights passes through here, which keeps the list, its sorted rows
    // and the marks on the segments in step.
    m_highlights = std::move(highlights);
    m_highlightRows.assign(sortedHighlights(), [](const TranscriptHighlight &highlight) { return highlight.id; });
    // Whether a segment is marked depends on the whole list, so all segment rows are told to read
    // that role again.
    m_segments.allChanged({TranscriptSegmentsModel::HighlightedRole});
    Q_EMIT highlightsChanged();
}

QList<TranscriptHighlight> TranscriptSectionModel::sortedHighlights() const
{
    QList<TranscriptHighlight> sorted = m_highlights;
    // Stable, so highlights that start at the same moment keep the order of m_highlights, with
    // later additions last.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const TranscriptHighlight &a, const TranscriptHighlight &b) { return a.startTime < b.startTime; });
    return sorted;
}

std::optional<QString> TranscriptSectionModel::displayName(const std::optional<QString> &label) const
{
    if (!label)
        return std::nullopt;
    // Overrides come first because the transcript keeps the old name after a rename. A label that
    // matches no speaker is shown as it stands.
    if (const auto it = m_nameOverrides.constFind(*label); it != m_nameOverrides.cend())
        return *it;
    for (const Speaker &speaker : m_transcript.speakers) {
        if (speaker.label == *label)
            return speaker.displayName.value_or(speaker.label);
    }
    return label;
}

QVariant TranscriptSectionModel::displayNameFor(const QVariant &label) const
{
    return qmlOptional(displayName(labelFrom(label)));
}

QString TranscriptSectionModel::speakerColorRole(const QVariant &label) const
{
    return speakerColorRoleOf(labelFrom(label));
}

QString TranscriptSectionModel::speakerColorRoleOf(const std::optional<QString> &text) const
{
    if (!text)
        return QStringLiteral("accent");
    static const QString roles[] = {QStringLiteral("accent"), QStringLiteral("success"), QStringLiteral("warning")};
    // The seed is fixed within a process but may differ between runs, so the role must not be
    // stored. A hash of 7 gives 7 % 3 = 1, success; with three roles, two of any four speakers
    // share one.
    return roles[qHash(*text, QHashSeed::globalSeed()) % 3];
}

std::optional<Segment> TranscriptSectionModel::segment(const QString &id) const
{
    // Built on first use after adoptTranscript clears it. Going backwards lets the earliest
    // position overwrite later ones: for an id at 2 and 5, 5 is entered first and then replaced by
    // 2.
    if (m_segmentIndex.isEmpty()) {
        m_segmentIndex.reserve(m_transcript.segments.size());
        for (qsizetype i = m_transcript.segments.size() - 1; i >= 0; --i)
            m_segmentIndex.insert(m_transcript.segments.at(i).id, i); // the first of a repeated id wins
    }
    if (const auto it = m_segmentIndex.constFind(id); it != m_segmentIndex.cend())
        return m_transcript.segments.at(*it);
    return std::nullopt;
}

std::optional<Segment> TranscriptSectionModel::segmentAt(const QString &id, double startTime) const
{
    // Times are compared exactly, so the caller must pass the row's own value. The header's
    // default, NaN, equals nothing and therefore always falls through to the first segment of that
    // id.
    const auto same = std::find_if(m_transcript.segments.cbegin(), m_transcript.segments.cend(),
        [&](const Segment &s) { return s.id == id && s.startTime == startTime; });
    return same != m_transcript.segments.cend() ? std::optional<Segment>(*same) : segment(id);
}

QString TranscriptSectionModel::segmentText(const QString &segmentId) const
{
    // Presence decides, not content: a segment edited down to an empty text shows empty rather
    // than its original.
    if (const auto it = m_editingText.constFind(segmentId); it != m_editingText.cend())
        return *it;
    const auto found = segment(segmentId);
    return found ? found->text : QString();
}

QString TranscriptSectionModel::segmentText(const Segment &segment) const
{
    if (const auto it = m_editingText.constFind(segment.id); it != m_editingText.cend())
        return *it;
    // Takes the text from the segment passed in; a look-up by id would give every row that repeats
    // an id the first one's text.
    return segment.text;
}

void TranscriptSectionModel::segmentTextChanged(const QString &segmentId)
{
    // Rows that repeat an id show the same edit.
    for (qsizetype i = 0; i < m_transcript.segments.size(); ++i) {
        if (m_transcript.segments.at(i).id == segmentId)
            m_segments.segmentChanged(i, {TranscriptSegmentsModel::ShownTextRole});
    }
}

bool TranscriptSectionModel::isHighlighted(double startTime) const
{
    // A highlight has no segment id to compare here, so an exactly equal start time is what ties
    // it to a row.
    return std::any_of(m_highlights.cbegin(), m_highlights.cend(),
        [startTime](const TranscriptHighlight &h) { return h.startTime == startTime; });
}

void TranscriptSectionModel::toggleSearch()
{
    m_searchActive = !m_searchActive;
    // Closing goes through setSearchText, so the rows are widened again and not just the field
    // emptied.
    if (!m_searchActive)
        setSearchText(QString());
    Q_EMIT searchActiveChanged();
}

void TranscriptSectionModel::toggleEditMode()
{
    // Started but not awaited: the card leaves edit mode while the requests are still running.
    if (m_editMode)
        QCoro::connect(saveEdits(), this, [] {});
    m_editMode = !m_editMode;
    Q_EMIT editModeChanged();
}

void TranscriptSectionModel::setEditedText(const QString &segmentId, const QString &text)
{
    if (const auto it = m_editingText.constFind(segmentId); it != m_editingText.cend() && *it == text)
        return;
    // Kept even after a successful save, since m_transcript still holds the old text and the row
    // would fall back to it. Typing the original text again is stored too, but saveEdits skips it.
    m_editingText.insert(segmentId, text);
    segmentTextChanged(segmentId);
    Q_EMIT editingTextChanged();
}

QCoro::Task<void> TranscriptSectionModel::saveEdits()
{
    // Cleared first, so that a second failure with the same wording is a change and gets
    // announced.
    setEditSaveError(QString());
    const quint64 save = ++m_saveGeneration;
    APIClient *client = api();
    QPointer<TranscriptSectionModel> self(this);
    // A copy, because the user may type while a request is awaited, and an insertion into the live
    // hash would invalidate the iterators.
    const QHash<QString, QString> edits = m_editingText;
    // Fixed at the start, so that edits still to be sent go to the recording the save began with,
    // even if the card moves on.
    const QString recordingId = m_recordingId;
    QStringList failed;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        const auto original = segment(it.key());
        if (!original || original->text == it.value())
            continue;
        bool ok = false;
        if (client) {
            try {
                co_await client->updateSegmentText(recordingId, it.key(), it.value());
                ok = true;
            } catch (...) { }
        }
        // The model may have been destroyed during the request. A failure doesn't end the loop:
        // the remaining edits are still tried.
        if (!self)
            co_return;
        if (!ok)
            failed.append(it.key());
    }
    if (failed.isEmpty())
        co_return;
    qCInfo(lcTranscript) << "saving" << failed.size() << "segment edits failed";
    // What the user typed is theirs: the failed rows keep it, in their
    // editors again, for another try. A later save, still running, decides
    // for itself.
    if (save == m_saveGeneration && !m_editMode) {
        m_editMode = true;
        Q_EMIT editModeChanged();
    }
    setEditSaveError(QStringLiteral("Couldn't save %1 edit%2.")
                         .arg(failed.size())
                         .arg(failed.size() == 1 ? QString() : QStringLiteral("s")));
}

void TranscriptSectionModel::beginRename(const QString &speakerId)
{
    for (const Speaker &speaker : m_transcript.speakers) {
        if (speaker.id != speakerId)
            continue;
        if (const auto it = m_nameOverrides.constFind(speaker.label); it != m_nameOverrides.cend())
            setRenameText(*it);
        else
            setRenameText(speaker.displayName.value_or(QString()));
        // Set after the text, so that the dialog, which opens on this change, finds its field
        // already filled. An unknown id opens nothing.
        setRenamingSpeaker(speaker);
        return;
    }
}

void TranscriptSectionModel::cancelRename()
{
    setRenamingSpeaker(std::nullopt);
}

void TranscriptSectionModel::saveRenameLater()
{
    if (m_renamingSpeaker)
        QCoro::connect(saveSpeakerName(*m_renamingSpeaker), this, [] {});
}

// The speaker comes by value because the caller passes the content of m_renamingSpeaker, which is
// reset below while the coroutine still needs it.
QCoro::Task<void> TranscriptSectionModel::saveSpeakerName(Speaker speaker)
{
    const QString name = m_renameText.trimmed();
    // Tells "no override" from "an override", so a refused rename can restore exactly what was
    // there.
    const std::optional<QString> previous = m_nameOverrides.contains(speaker.label)
        ? std::optional<QString>(m_nameOverrides.value(speaker.label))
        : std::nullopt;
    // A blank name overrides with the label itself, hiding any display name in the transcript: for
    // label "A" named "Ann", saving spaces shows "A" and sends no name.
    m_nameOverrides.insert(speaker.label, name.isEmpty() ? speaker.label : name);
    m_segments.allChanged({TranscriptSegmentsModel::SpeakerNameRole});
    Q_EMIT nameOverridesChanged();
    setRenamingSpeaker(std::nullopt);

    APIClient *client = api();
    QPointer<TranscriptSectionModel> self(this);
    // A plain local: GCC mishandles a conditional temporary inside co_await.
    std::optional<QString> sentName;
    if (!name.isEmpty())
        sentName = name;
    const QString recordingId = m_recordingId;
    bool ok = false;
    if (client) {
        try {
            co_await client->renameSpeaker(recordingId, speaker.id, sentName);
            ok = true;
        } catch (...) { }
    }
    if (!self || ok)
        co_return;
    qCInfo(lcTranscript) << "renaming a speaker failed";
    // Undoes the early display. Removing the entry, rather than storing some name, lets
    // displayName fall back to the transcript again.
    if (previous)
        m_nameOverrides.insert(speaker.label, *previous);
    else
        m_nameOverrides.remove(speaker.label);
    m_segments.allChanged({TranscriptSegmentsModel::SpeakerNameRole});
    Q_EMIT nameOverridesChanged();
    setEditSaveError(renameFailed);
}

void TranscriptSectionModel::loadHighlightsLater()
{
    QCoro::connect(loadHighlights(), this, [] {});
}

void TranscriptSectionModel::addHighlightLater(const QString &segmentId, double startTime)
{
    // Looked up before the coroutine starts, which then owns its copy; a segment that isn't found
    // sends no request.
    if (const auto found = segmentAt(segmentId, startTime))
        QCoro::connect(addHighlight(*found), this, [] {});
}

void TranscriptSectionModel::removeHighlightLater(const QString &segmentId, double startTime)
{
    if (const auto found = segmentAt(segmentId, startTime))
        QCoro::connect(removeHighlight(*found), this, [] {});
}

QCoro::Task<void> TranscriptSectionModel::loadHighlights()
{
    // Set before the check for an id: setRecordingId reads it to decide whether an id that arrives
    // later should start a load.
    m_highlightsWanted = true;
    // A card made before it knows its recording loads once it is given one.
    if (m_recordingId.isEmpty())
        co_return;
    const QString recordingId = m_recordingId;
    APIClient *client = api();
    QPointer<TranscriptSectionModel> self(this);
    QList<TranscriptHighlight> loaded;
    if (client) {
        try {
            loaded = co_await client->listHighlights(recordingId);
        } catch (...) {
            loaded.clear();
        }
    }
    // The answer for a recording the card has left is dropped.
    if (self && m_recordingId == recordingId)
        setHighlights(std::move(loaded));
}

QCoro::Task<void> TranscriptSectionModel::addHighlight(Segment segment)
{
    APIClient *client = api();
    QPointer<TranscriptSectionModel> self(this);
    std::optional<TranscriptHighlight> created;
    if (client) {
        try {
            // Nothing is shown before the answer, since the highlight's id, needed to delete it
            // later, comes with the record the service returns.
            created = co_await client->createHighlight(m_recordingId, segment.startTime, segment.endTime, segment.text);
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (!created) {
        setEditSaveError(addHighlightFailed);
        co_return;
    }
    // Read again after the request, so highlights that came in meanwhile are kept.
    QList<TranscriptHighlight> highlights = m_highlights;
    highlights.append(*created);
    setHighlights(std::move(highlights));
}

QCoro::Task<void> TranscriptSectionModel::removeHighlight(Segment segment)
{
    // Matches by start time as isHighlighted does, but takes only the first: if two highlights
    // share a start, the row stays marked until both are removed.
    const auto it = std::find_if(m_highlights.cbegin(), m_highlights.cend(),
        [&](const TranscriptHighlight &h) { return h.startTime == segment.startTime; });
    if (it == m_highlights.cend())
        co_return;
    // Copied out, because the iterator may no longer be valid once the request has suspended and
    // the list has been replaced.
    const QString highlightId = it->id;
    APIClient *client = api();
    QPointer<TranscriptSectionModel> self(this);
    bool ok = false;
    if (client) {
        try {
            co_await client->deleteHighlight(m_recordingId, highlightId);
            ok = true;
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (!ok) {
        setEditSaveError(removeHighlightFailed);
        co_return;
    }
    QList<TranscriptHighlight> highlights = m_highlights;
    // Removed by id from the current list, as positions may have shifted during the request. If it
    // has already gone, nothing is taken out.
    highlights.removeIf([&](const TranscriptHighlight &h) { return h.id == highlightId; });
    setHighlights(std::move(highlights));
}

} // namespace quillet
