#include "live/LiveSegmentsModel.h"

namespace quillet {

LiveSegmentsModel::LiveSegmentsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void LiveSegmentsModel::setSegments(const QList<live::Segment> &segments)
{
    const qsizetype kept = std::min(m_segments.size(), segments.size());
    if (segments.size() < m_segments.size()) {
        beginRemoveRows({}, int(kept), int(m_segments.size() - 1));
        m_segments.resize(kept);
        endRemoveRows();
    }
    // Segments are kept in time order, so row i stays row i; only changed rows are told.
    qsizetype first = -1;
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
        endInsertRows();
    }
}

int LiveSegmentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_segments.size());
}

QVariant LiveSegmentsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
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
