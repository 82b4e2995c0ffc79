/*
 * Holds the transcript indices of the visible rows in `m_shown` and tells the views how that list
 * changes. `reset` swaps the whole list, while `filter` splits it into the part before the kept
 * rows, the kept rows and the part after, handing the outer two to `replaceRows` and the middle to
 * `filterRows`. `data` turns a row into its segment through `m_shown` and asks the section for the
 * texts, so no text is stored here. `filter` and `rowOf` search by bisection, which needs
 * `m_shown` and the incoming indices to ascend.
 */
#include "content/TranscriptSegmentsModel.h"

#include "content/TranscriptSectionModel.h"

#include <algorithm>

namespace quillet {

TranscriptSegmentsModel::TranscriptSegmentsModel(const TranscriptSectionModel &section, QObject *parent)
    : QAbstractListModel(parent)
    , m_section(section)
{ }

// A new transcript needs this rather than `filter`: equal indices would compare as unchanged
// there, although the segments behind them differ.
void TranscriptSegmentsModel::reset(QList<qsizetype> shown)
{
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

void TranscriptSegmentsModel::filter(const QList<qsizetype> &shown, int keptFirst, int keptLast)
{
    const qsizetype count = m_shown.size();
    const qsizetype first = std::max<qsizetype>(keptFirst, 0);
    const qsizetype last = std::min<qsizetype>(keptLast, count - 1);
    // Holds for an empty list (`last` is -1) and for a kept range outside the rows; there is then
    // nothing to keep in place.
    if (first > last) {
        replaceRows(0, count, shown.cbegin(), shown.cend());
        return;
    }
    // The segments of the kept rows bound the part of `shown` that goes
    // between them. From the end, so that the earlier rows keep their numbers.
    const auto keptBegin = std::lower_bound(shown.cbegin(), shown.cend(), m_shown.at(first));
    // With rows {0,1,2,3,4,5}, `shown` {1,3,5} and rows 2 to 4 kept, the bounds are segments 2 and
    // 4: the middle becomes {3}, the tail {5} is unchanged and the head {0,1} becomes {1}.
    const auto keptEnd = std::upper_bound(keptBegin, shown.cend(), m_shown.at(last));
    replaceRows(last + 1, count - last - 1, keptEnd, shown.cend());
    filterRows(first, last + 1 - first, keptBegin, keptEnd);
    replaceRows(0, first, shown.cbegin(), keptBegin);
}

void TranscriptSegmentsModel::replaceRows(qsizetype row, qsizetype count, ShownIterator begin, ShownIterator end)
{
    const auto from = m_shown.cbegin() + row;
    // This form of `std::equal` compares lengths too, so a range that merely starts alike still
    // counts as different.
    if (std::equal(from, from + count, begin, end))
        return;
    if (count > 0) {
        beginRemoveRows({}, int(row), int(row + count - 1));
        m_shown.remove(row, count);
        endRemoveRows();
    }
    if (const qsizetype added = end - begin; added > 0) {
        beginInsertRows({}, int(row), int(row + added - 1));
        // Opens a gap of zeros and fills it before `endInsertRows`, when views start to read the
        // new rows.
        m_shown.insert(row, added, 0);
        std::copy(begin, end, m_shown.begin() + row);
        endInsertRows();
    }
}

// Rows {2,3,4,7} with {3,5,7} to show: the runs {0,1} and {2,1} leave, last first, which gives
// {3,7}; then 5 goes in at row 1.
void TranscriptSegmentsModel::filterRows(qsizetype row, qsizetype count, ShownIterator begin, ShownIterator end)
{
    // Both ascend, so one walk finds the rows that leave; removing them from
    // the last keeps the earlier row numbers valid.
    QList<std::pair<qsizetype, qsizetype>> leaving; // first row, count
    qsizetype left = 0;
    auto next = begin;
    for (qsizetype i = row; i < row + count;) {
        while (next != end && *next < m_shown.at(i))
            ++next;
        if (next != end && *next == m_shown.at(i)) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        // Here row `i` is known to leave, so the run has at least one row and the outer loop
        // advances.
        while (i < row + count && (next == end || m_shown.at(i) < *next))
            ++i;
        leaving.append({first, i - first});
        left += i - first;
    }
    for (auto run = leaving.crbegin(); run != leaving.crend(); ++run) {
        beginRemoveRows({}, int(run->first), int(run->first + run->second - 1));
        m_shown.remove(run->first, run->second);
        endRemoveRows();
    }
    // What is left is in [begin, end) too: insert the rest where it belongs.
    qsizetype at = row;
    // End of the surviving rows; it moves with each insertion, so that rows after the range are
    // not compared.
    qsizetype stop = row + count - left;
    for (auto it = begin; it != end;) {
        if (at < stop && m_shown.at(at) == *it) {
            ++at;
            ++it;
            continue;
        }
        const auto first = it;
        // Survivors all occur in the new range and both ascend, so a mismatch means `*it` belongs
        // before row `at`. A leftover row would break this and yield an empty run without
        // progress.
        while (it != end && (at >= stop || *it < m_shown.at(at)))
            ++it;
        const qsizetype added = it - first;
        beginInsertRows({}, int(at), int(at + added - 1));
        m_shown.insert(at, added, 0);
        std::copy(first, it, m_shown.begin() + at);
        endInsertRows();
        at += added;
        stop += added;
    }
}

int TranscriptSegmentsModel::rowOf(qsizetype segmentIndex) const
{
    const auto it = std::lower_bound(m_shown.cbegin(), m_shown.cend(), segmentIndex);
    return it != m_shown.cend() && *it == segmentIndex ? int(it - m_shown.cbegin()) : -1;
}

void TranscriptSegmentsModel::segmentChanged(qsizetype segmentIndex, const QList<int> &roles)
{
    // A segment that the search hides has no row, so nothing is announced.
    if (const int row = rowOf(segmentIndex); row >= 0)
        Q_EMIT dataChanged(index(row), index(row), roles);
}

void TranscriptSegmentsModel::allChanged(const QList<int> &roles)
{
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_shown.size() - 1)), roles);
}

int TranscriptSegmentsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant TranscriptSegmentsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // `m_shown` must fit the section's current transcript: the index is looked up there at each
    // call, not in a copy.
    const Segment &segment = m_section.transcript().segments.at(m_shown.at(index.row()));
    switch (role) {
    case SegmentIdRole:
        return segment.id;
    case StartTimeRole:
        return segment.startTime;
    case Qt::DisplayRole:
    case ShownTextRole:
        return m_section.segmentText(segment);
    case SpeakerNameRole:
        return m_section.displayName(segment.speakerLabel).value_or(QString());
    case SpeakerColorRoleRole:
        return m_section.speakerColorRoleOf(segment.speakerLabel);
    case HighlightedRole:
        return m_section.isHighlighted(segment.startTime);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptSegmentsModel::roleNames() const
{
    // These names are what QML delegates bind to; they replace the base class's defaults, so
    // `Qt::DisplayRole` has no name here.
    return {{SegmentIdRole, "segmentId"}, {StartTimeRole, "startTime"}, {ShownTextRole, "shownText"},
        {SpeakerNameRole, "speakerName"}, {SpeakerColorRoleRole, "speakerColorRole"}, {HighlightedRole, "highlighted"}};
}

} // namespace quillet
