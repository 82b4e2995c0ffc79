#include "TranscriptSegmentsModel.h"

#include "TranscriptSectionModel.h"

#include <algorithm>

namespace quillet {

TranscriptSegmentsModel::TranscriptSegmentsModel(const TranscriptSectionModel &section, QObject *parent)
    : QAbstractListModel(parent)
    , m_section(section)
{
}

void TranscriptSegmentsModel::reset(QList<qsizetype> shown)
{
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

void TranscriptSegmentsModel::filter(const QList<qsizetype> &shown)
{
    // Both lists ascend, so one walk finds the rows that leave; removing them
    // from the end keeps the earlier row numbers valid.
    QList<std::pair<qsizetype, qsizetype>> leaving; // first row, count
    for (qsizetype i = 0, j = 0; i < m_shown.size();) {
        while (j < shown.size() && shown.at(j) < m_shown.at(i))
            ++j;
        if (j < shown.size() && shown.at(j) == m_shown.at(i)) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        while (i < m_shown.size() && (j >= shown.size() || m_shown.at(i) < shown.at(j)))
            ++i;
        leaving.append({first, i - first});
    }
    for (auto run = leaving.crbegin(); run != leaving.crend(); ++run) {
        beginRemoveRows({}, int(run->first), int(run->first + run->second - 1));
        m_shown.remove(run->first, run->second);
        endRemoveRows();
    }
    // What is left is in `shown` too: insert the rest where it belongs.
    qsizetype row = 0;
    for (qsizetype j = 0; j < shown.size();) {
        if (row < m_shown.size() && m_shown.at(row) == shown.at(j)) {
            ++row;
            ++j;
            continue;
        }
        const qsizetype first = j;
        while (j < shown.size() && (row >= m_shown.size() || shown.at(j) < m_shown.at(row)))
            ++j;
        beginInsertRows({}, int(row), int(row + j - first - 1));
        m_shown.insert(row, j - first, 0);
        std::copy(shown.cbegin() + first, shown.cbegin() + j, m_shown.begin() + row);
        endInsertRows();
        row += j - first;
    }
}

int TranscriptSegmentsModel::rowOf(qsizetype segmentIndex) const
{
    const auto it = std::lower_bound(m_shown.cbegin(), m_shown.cend(), segmentIndex);
    return it != m_shown.cend() && *it == segmentIndex ? int(it - m_shown.cbegin()) : -1;
}

void TranscriptSegmentsModel::segmentChanged(qsizetype segmentIndex, const QList<int> &roles)
{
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
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant TranscriptSegmentsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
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
    return {{SegmentIdRole, "segmentId"}, {StartTimeRole, "startTime"}, {ShownTextRole, "shownText"},
        {SpeakerNameRole, "speakerName"}, {SpeakerColorRoleRole, "speakerColorRole"},
        {HighlightedRole, "highlighted"}};
}

} // namespace quillet
