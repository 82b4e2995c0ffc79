/*
 * Presents the transcript to Qt views as a flat list, turning each segments message into row
 * signals. A merge edits the segment list in place and announces the result afterwards, while a
 * replacement or a clear goes through a row-by-row comparison with the new list. The row count
 * reported to views is held apart from the list's size, because a merge grows the list before the
 * insertion is announced.
 */
#include "live/LiveSegmentsModel.h"

namespace quillet {

LiveSegmentsModel::LiveSegmentsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void LiveSegmentsModel::apply(const live::SegmentsMessage &message)
{
    // Sorted in a separate list, since the shown rows must stay as they are until the removal or
    // insertion signals are under way.
    if (message.replace) {
        QList<live::Segment> next;
        live::applySegments(next, message);
        replaceWith(next);
        return;
    }
    // Merged in place: the rows before `from` are untouched and none goes.
    const qsizetype from = live::applySegments(m_segments, message);
    // A new segment may sort in among old ones, yet the added rows are always announced at the
    // end: with 5 rows, from = 3 and one segment landing at row 3, rows 3 to 4 are reported
    // changed and row 5 inserted.
    if (from < m_rows)
        Q_EMIT dataChanged(index(int(from)), index(m_rows - 1), {StartRole, TextRole});
    if (m_segments.size() > m_rows) {
        beginInsertRows({}, m_rows, int(m_segments.size() - 1));
        m_rows = int(m_segments.size());
        endInsertRows();
    }
}

void LiveSegmentsModel::clear()
{
    replaceWith({});
}

void LiveSegmentsModel::replaceWith(const QList<live::Segment> &segments)
{
    const qsizetype kept = std::min(m_segments.size(), segments.size());
    if (segments.size() < m_segments.size()) {
        beginRemoveRows({}, int(kept), int(m_segments.size() - 1));
        m_segments.resize(kept);
        m_rows = int(kept);
        endRemoveRows();
    }
    // Segments are kept in time order, so row i stays row i; only changed rows are told.
    qsizetype first = -1;
    // The extra pass at i == kept counts as unchanged, so it closes a run reaching the last common
    // row: with kept = 4 and rows 2 and 3 changed, the signal for 2 to 3 goes out at i = 4.
    for (qsizetype i = 0; i <= kept; ++i) {
        const bool changed = i < kept
            && (m_segments.at(i).id != segments.at(i).id || m_segments.at(i).start != segments.at(i).start
                || m_segments.at(i).text != segments.at(i).text);
        if (changed) {
            m_segments[i] = segments.at(i);
            if (first < 0)
                first = i;
        } else if (first >= 0) {
            Q_EMIT dataChanged(index(int(first)), index(int(i - 1)), {StartRole, TextRole});
            first = -1;
        }
    }
    if (segments.size() > kept) {
        beginInsertRows({}, int(kept), int(segments.size() - 1));
        m_segments.append(segments.mid(kept));
        m_rows = int(m_segments.size());
        endInsertRows();
    }
}

int LiveSegmentsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so any valid parent gets zero.
    return parent.isValid() ? 0 : m_rows;
}

QVariant LiveSegmentsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || index.row() >= m_segments.size())
        return {};
    const live::Segment &segment = m_segments.at(index.row());
    switch (role) {
    case StartRole:
        return double(segment.start);
    case Qt::DisplayRole:
    case TextRole:
        return segment.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveSegmentsModel::roleNames() const
{
    return {{StartRole, "segmentStart"}, {TextRole, "segmentText"}};
}

} // namespace quillet
