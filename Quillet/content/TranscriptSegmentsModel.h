#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <limits>

namespace quillet {

class TranscriptSectionModel;

/// The transcript's segments as the card's list draws them: the rows that
/// pass the search, each with the texts its row shows. A new query removes
/// and inserts only the rows that leave or join the list, and an edit, a
/// name or a highlight changes its rows in place, so the rows on screen keep
/// their delegates and the list its scroll position.
class TranscriptSegmentsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by TranscriptSectionModel")
public:
    enum Role {
        SegmentIdRole = Qt::UserRole + 1,
        StartTimeRole,
        ShownTextRole,
        SpeakerNameRole,
        SpeakerColorRoleRole,
        HighlightedRole,
    };
    Q_ENUM(Role)

    explicit TranscriptSegmentsModel(const TranscriptSectionModel &section, QObject *parent = nullptr);

    /// Every row replaced: a new transcript, all of it shown.
    void reset(QList<qsizetype> shown);
    /// Shows the transcript segments at `shown` (ascending indices). Between
    /// rows `keptFirst` and `keptLast` (the rows a view holds delegates for)
    /// only the rows that leave or join move, and the rows that stay keep
    /// their places. The rows before them, and those after, are each replaced
    /// in one removal and one insertion when they change: a thousand changes
    /// run by run would cost the views far more than they hold there.
    void filter(const QList<qsizetype> &shown, int keptFirst = 0, int keptLast = std::numeric_limits<int>::max());
    /// Index into the transcript's segments of each row.
    [[nodiscard]] const QList<qsizetype> &shownIndices() const { return m_shown; }
    /// The row of the segment at that transcript index, -1 when filtered out.
    [[nodiscard]] int rowOf(qsizetype segmentIndex) const;
    /// Tells the views that `roles` changed for the segment at that index.
    void segmentChanged(qsizetype segmentIndex, const QList<int> &roles);
    /// Tells the views that `roles` changed in every row.
    void allChanged(const QList<int> &roles);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    using ShownIterator = QList<qsizetype>::const_iterator;
    /// Rows [row, row + count) become [begin, end): one removal and one
    /// insertion, when they differ.
    void replaceRows(qsizetype row, qsizetype count, ShownIterator begin, ShownIterator end);
    /// Rows [row, row + count) become [begin, end), removing and inserting
    /// only the rows that leave or join; both ascend.
    void filterRows(qsizetype row, qsizetype count, ShownIterator begin, ShownIterator end);

    const TranscriptSectionModel &m_section;
    QList<qsizetype> m_shown;
};

} // namespace quillet
