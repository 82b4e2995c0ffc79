#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QQmlEngine>
#include <QTimeZone>

#include <functional>

#include "library/DateGrouping.h"
#include "design/Format.h"
#include "service/RecordingRecords.h"

namespace quillet {

/// The library's recordings as the list draws them: rows in date-group order,
/// each carrying its group title in the "section" role, with the card's texts.
class RecordingListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryModel")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        SectionRole,
        UseCaseLabelRole,
        UseCaseIconRole,
        StatusRole,
        DateTextRole,
        DurationTextRole,
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    using Clock = std::function<QDateTime()>;

    explicit RecordingListModel(QObject *parent = nullptr);

    /// Shows `recordings` laid out in the order of `groups`, changing the rows
    /// in place: rows of recordings kept stay (their texts changed where they
    /// differ), new ones are inserted where they belong and those gone are
    /// removed, so the view keeps its other rows and its scroll position. Only
    /// when the kept rows change their order are all rows replaced.
    void apply(const QList<Recording> &recordings, const QList<DateGroup> &groups);
    /// Replaces every row at once (a list of another query).
    void replace(const QList<Recording> &recordings, const QList<DateGroup> &groups);
    /// Adds `recordings` after those shown (the next page), laid out in the
    /// order of `groups`, whose rows index `recordings`: each run joins the end
    /// of its date group, or a new group in its place. Only the new rows are
    /// inserted; no other row is touched.
    void append(const QList<Recording> &recordings, const QList<DateGroup> &groups);
    /// The date groups of a list whose first `headCount` recordings are new,
    /// laid out in `headGroups`, and whose others are those shown from
    /// `tailStart` on: each of these keeps the group it is shown under, so
    /// only the new ones were laid out. Indices are into that list.
    [[nodiscard]] QList<DateGroup> groupsAfterHead(
        const QList<DateGroup> &headGroups, qsizetype headCount, qsizetype tailStart) const;
    /// Shows a recording listed with the same creation time as it now is: its rows alone change.
    void setRecording(const Recording &recording);
    /// Shows the recording `id` in a new status: its rows alone change.
    void setStatus(const QString &id, const QString &status);
    /// The clock the date texts are written against; the app's (Format's)
    /// when none is set. Those texts are written again on each of Format's ticks.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    /// Recordings whose audio is kept on this computer, whatever the service
    /// says of them: those `waiting` for an upload read `waitingToUpload`,
    /// those given up (`notUploaded`: no retry sends them) read `notUploaded`.
    void setKeptHere(const QSet<QString> &waiting, const QSet<QString> &notUploaded);
    /// Whether the recording's audio is kept on this computer, waiting or given up.
    [[nodiscard]] bool isKeptHere(const QString &id) const { return m_keptHere.contains(id); }
    /// The status words of the "status" role for what is kept here.
    static inline const QString waitingToUpload = QStringLiteral("waitingToUpload");
    static inline const QString notUploaded = QStringLiteral("notUploaded");

    [[nodiscard]] const Recording &recordingAt(int row) const { return recordingOf(m_rows.at(row)); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// The spoken summary of a card: title, use case, date, duration when there
    /// is one, and the status word (or, for audio kept here, the word of its
    /// `keptStatus`), joined by ", ".
    [[nodiscard]] static QString accessibleLabel(
        const Recording &recording, const QString &dateText, const QString &keptStatus = {});

private:
    // Rows point into the shared list instead of copying each recording.
    struct Row
    {
        qsizetype index;
        qsizetype group;
    };
    struct Layout
    {
        QList<QString> sections;
        QList<qint64> sectionStarts;
        QList<Row> rows;
    };
    [[nodiscard]] static Layout layout(const QList<DateGroup> &groups, qsizetype count);
    [[nodiscard]] QDateTime now() const { return m_clock ? m_clock() : Format::appNow(); }
    [[nodiscard]] const QString &idAt(const Row &row) const { return recordingOf(row).id; }
    /// A row's recording: one of those shown, or, while `apply` changes the
    /// rows, one of those coming after them.
    [[nodiscard]] const Recording &recordingOf(const Row &row) const
    {
        return row.index < m_recordings.size() ? m_recordings.at(row.index)
                                               : m_incoming.at(row.index - m_recordings.size());
    }

    QList<Recording> m_recordings;
    // The recordings `apply` is showing, while it changes the rows.
    QList<Recording> m_incoming;
    // Sections in the list's order, latest first, with each one's first
    // instant; the rows' groups rise down the list.
    QList<QString> m_sections;
    QList<qint64> m_sectionStarts;
    QList<Row> m_rows;
    Clock m_clock;
    // Id -> the status word of a recording whose audio is kept here.
    QHash<QString, QString> m_keptHere;
};

} // namespace quillet
