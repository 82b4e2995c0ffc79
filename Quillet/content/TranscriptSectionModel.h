#pragma once

#include "session/AppState.h"
#include "design/RecordListModel.h"
#include "service/TranscriptRecords.h"
#include "content/TranscriptSegmentsModel.h"

#include <QHash>
#include <QtNumeric>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <limits>
#include <optional>

namespace quillet {

class APIClient;

/// State of the transcript card: search, edited segment texts, speaker names
/// and highlights over one transcript record, which it never changes. Edits,
/// names and highlights go to the service; the results stay here.
class TranscriptSectionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// Source of the shared service client.
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// The recording whose highlights the card shows. Once the highlights
    /// were asked for, a new id clears them and loads that recording's.
    Q_PROPERTY(QString recordingId READ recordingId WRITE setRecordingId NOTIFY recordingIdChanged)
    /// The TranscriptResponse shown.
    Q_PROPERTY(QVariant transcript READ qmlTranscript WRITE setQmlTranscript NOTIFY transcriptChanged)
    /// Collapsed preview: the full text, else the segment texts joined by
    /// spaces; each segment's own text, not its edits. At most 2,000
    /// characters, as only two lines show.
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewTextChanged)
    /// Segments in the transcript, searched or not.
    Q_PROPERTY(int segmentCount READ segmentCount NOTIFY transcriptChanged)
    Q_PROPERTY(bool searchActive READ searchActive NOTIFY searchActiveChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    /// The segments whose transcript text holds the trimmed query; all when blank.
    Q_PROPERTY(quillet::TranscriptSegmentsModel *segments READ segments CONSTANT)
    /// "N match" / "N matches"; empty while the query is empty.
    Q_PROPERTY(QString matchCountText READ matchCountText NOTIFY filterChanged)
    Q_PROPERTY(bool editMode READ editMode NOTIFY editModeChanged)
    /// Segment id → edited text.
    Q_PROPERTY(QVariantMap editingText READ qmlEditingText NOTIFY editingTextChanged)
    /// The card's one message line; empty for none.
    Q_PROPERTY(QString editSaveError READ editSaveError NOTIFY editSaveErrorChanged)
    /// Speaker label → the name shown in its place.
    Q_PROPERTY(QVariantMap nameOverrides READ qmlNameOverrides NOTIFY nameOverridesChanged)
    /// The Speaker being renamed; undefined while the rename dialog is closed.
    Q_PROPERTY(QVariant renamingSpeaker READ qmlRenamingSpeaker NOTIFY renamingSpeakerChanged)
    Q_PROPERTY(QString renameText READ renameText WRITE setRenameText NOTIFY renameTextChanged)
    /// TranscriptHighlight values in the service's order, then additions.
    Q_PROPERTY(QVariantList highlights READ qmlHighlights NOTIFY highlightsChanged)
    /// The same, sorted by start time (stable).
    Q_PROPERTY(QVariantList sortedHighlights READ qmlSortedHighlights NOTIFY highlightsChanged)
    /// The sorted highlights as rows that change in place.
    Q_PROPERTY(quillet::RecordListModel *highlightRows READ highlightRows CONSTANT)
public:
    explicit TranscriptSectionModel(QObject *parent = nullptr);
    /// A model whose requests go through `api` (tests; the app uses appState).
    explicit TranscriptSectionModel(APIClient *api, QObject *parent = nullptr);
    ~TranscriptSectionModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] QString recordingId() const { return m_recordingId; }
    void setRecordingId(const QString &id);
    [[nodiscard]] const TranscriptResponse &transcript() const { return m_transcript; }
    void setTranscript(const TranscriptResponse &transcript);
    [[nodiscard]] QVariant qmlTranscript() const { return QVariant::fromValue(m_transcript); }
    void setQmlTranscript(const QVariant &transcript);
    [[nodiscard]] QString previewText() const;
    [[nodiscard]] int segmentCount() const { return int(m_transcript.segments.size()); }

    [[nodiscard]] bool searchActive() const { return m_searchActive; }
    [[nodiscard]] QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    [[nodiscard]] QList<Segment> filteredSegments() const;
    [[nodiscard]] TranscriptSegmentsModel *segments() { return &m_segments; }
    [[nodiscard]] QString matchCountText() const;

    [[nodiscard]] bool editMode() const { return m_editMode; }
    [[nodiscard]] const QHash<QString, QString> &editingText() const { return m_editingText; }
    [[nodiscard]] QVariantMap qmlEditingText() const;
    [[nodiscard]] QString editSaveError() const { return m_editSaveError; }

    [[nodiscard]] QVariantMap qmlNameOverrides() const;
    [[nodiscard]] QVariant qmlRenamingSpeaker() const { return qmlOptional(m_renamingSpeaker); }
    [[nodiscard]] QString renameText() const { return m_renameText; }
    void setRenameText(const QString &text);

    [[nodiscard]] const QList<TranscriptHighlight> &highlights() const { return m_highlights; }
    [[nodiscard]] QVariantList qmlHighlights() const { return qmlList(m_highlights); }
    [[nodiscard]] QList<TranscriptHighlight> sortedHighlights() const;
    [[nodiscard]] QVariantList qmlSortedHighlights() const { return qmlList(sortedHighlights()); }
    [[nodiscard]] RecordListModel *highlightRows() { return &m_highlightRows; }

    /// The name shown for a speaker label: the override, else the first
    /// speaker's display name, else the label; empty for no label.
    [[nodiscard]] std::optional<QString> displayName(const std::optional<QString> &label) const;
    /// For QML: a string, or undefined for no label (`label` undefined or null).
    Q_INVOKABLE QVariant displayNameFor(const QVariant &label) const;
    /// The palette role of a speaker label: accent, success or warning, stable
    /// for the life of the process; accent for no label.
    Q_INVOKABLE QString speakerColorRole(const QVariant &label) const;
    [[nodiscard]] QString speakerColorRoleOf(const std::optional<QString> &label) const;
    /// The text a segment row shows: its edited text, else the transcript's.
    Q_INVOKABLE QString segmentText(const QString &segmentId) const;
    [[nodiscard]] QString segmentText(const Segment &segment) const;
    /// At least one highlight starts exactly at `startTime`.
    Q_INVOKABLE bool isHighlighted(double startTime) const;

    /// Where the search's query first stands in `text`, compared as the
    /// search compares; -1 for none or no query.
    Q_INVOKABLE int matchIn(const QString &text) const;
    /// Opens or closes the search bar; closing clears the query.
    Q_INVOKABLE void toggleSearch();
    /// Answers `filterAboutToChange`: the segment rows a view holds delegates
    /// for (first > last: none). Only those are changed run by run.
    Q_INVOKABLE void keepRowsInPlace(int first, int last);
    /// "Edit" enters edit mode; "Done" leaves it and starts saving the edits.
    Q_INVOKABLE void toggleEditMode();
    /// Records the editor's whole text for a segment.
    Q_INVOKABLE void setEditedText(const QString &segmentId, const QString &text);
    /// Opens the rename dialog for the speaker with that id.
    Q_INVOKABLE void beginRename(const QString &speakerId);
    Q_INVOKABLE void cancelRename();
    /// "Save" of the rename dialog.
    Q_INVOKABLE void saveRenameLater();
    Q_INVOKABLE void loadHighlightsLater();
    /// The row's segment: the one of that id that starts at `startTime` (ids
    /// may repeat), else the first of that id.
    Q_INVOKABLE void addHighlightLater(const QString &segmentId, double startTime = qQNaN());
    Q_INVOKABLE void removeHighlightLater(const QString &segmentId, double startTime = qQNaN());

    /// Sends every edited text that differs from the transcript, one at a
    /// time. Texts that fail stay, and the card goes back to edit mode.
    QCoro::Task<void> saveEdits();
    /// Shows the name at once, sends it, and takes it back when refused.
    QCoro::Task<void> saveSpeakerName(Speaker speaker);
    /// The recording's highlights, replacing those shown; any failure shows
    /// none. Without a recording id nothing is asked for until one is set.
    QCoro::Task<void> loadHighlights();
    QCoro::Task<void> addHighlight(Segment segment);
    QCoro::Task<void> removeHighlight(Segment segment);

Q_SIGNALS:
    void appStateChanged();
    void recordingIdChanged();
    void transcriptChanged();
    void previewTextChanged();
    void searchActiveChanged();
    void searchTextChanged();
    /// A query is about to change the rows; a view may name the rows it
    /// holds (keepRowsInPlace). Unnamed, every row is changed run by run.
    void filterAboutToChange();
    void filterChanged();
    void editModeChanged();
    void editingTextChanged();
    void editSaveErrorChanged();
    void nameOverridesChanged();
    void renamingSpeakerChanged();
    void renameTextChanged();
    void highlightsChanged();

private:
    [[nodiscard]] APIClient *api() const;
    [[nodiscard]] std::optional<Segment> segment(const QString &id) const;
    /// The segment of `id` that starts at `startTime`, else the first of `id`.
    [[nodiscard]] std::optional<Segment> segmentAt(const QString &id, double startTime) const;
    /// Indices of the segments that pass the search, ascending.
    [[nodiscard]] QList<qsizetype> matchingIndices() const;
    /// Shows `transcript`, with its texts folded already when `folded` holds them.
    void adoptTranscript(const TranscriptResponse &transcript, QList<QString> folded);
    void foldLater();
    void ensureFolded();
    [[nodiscard]] bool isFolded() const;
    [[nodiscard]] bool foldIsUnderWay() const;
    /// Narrows the rows to the search; the texts are folded by then.
    void applyFilter();
    void segmentTextChanged(const QString &segmentId);
    void setEditSaveError(const QString &error);
    void setHighlights(QList<TranscriptHighlight> highlights);
    void setRenamingSpeaker(std::optional<Speaker> speaker);

    QPointer<AppState> m_appState;
    APIClient *m_api = nullptr;
    QString m_recordingId;
    TranscriptResponse m_transcript;
    /// Each segment's text as the search compares it (`foldedForSearch`);
    /// empty until folded. A long transcript is folded on a worker once it
    /// is shown, or here at its first search if that comes sooner.
    QList<QString> m_foldedTexts;
    quint64 m_transcriptGeneration = 0;
    /// The transcript whose fold was last handed to the worker.
    quint64 m_foldingGeneration = 0;
    /// A search came while the worker folded: the rows follow its fold.
    bool m_filterAwaitsFold = false;
    /// Counts the transcripts given; a fold made ahead of showing one is
    /// applied only if no other came since.
    quint64 m_givenGeneration = 0;
    bool m_searchActive = false;
    QString m_searchText;
    int m_keptFirst = 0;
    int m_keptLast = std::numeric_limits<int>::max();
    bool m_editMode = false;
    /// Counts the saves started; only the latest one reopens edit mode.
    quint64 m_saveGeneration = 0;
    QHash<QString, QString> m_editingText;
    QString m_editSaveError;
    QHash<QString, QString> m_nameOverrides;
    std::optional<Speaker> m_renamingSpeaker;
    QString m_renameText;
    QList<TranscriptHighlight> m_highlights;
    /// Set by the first load: the highlights follow the recording id from then on.
    bool m_highlightsWanted = false;
    RecordListModel m_highlightRows;
    mutable QHash<QString, qsizetype> m_segmentIndex; // segment id → index in the transcript; made when first used
    TranscriptSegmentsModel m_segments {*this};
};

} // namespace quillet
