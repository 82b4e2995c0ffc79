#include "design/RecordListModel.h"

#include <QHash>

namespace quillet {

RecordListModel::RecordListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void RecordListModel::assignRows(QList<Row> rows, Same same)
{
    const qsizetype before = m_rows.size();
    // Rows whose key is gone leave, from the end so earlier rows keep their numbers.
    QHash<QString, qsizetype> next;
    next.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        next.insert(rows.at(i).key, i);
    // Keys that repeat cannot be followed: the list is shown afresh.
    if (next.size() != rows.size()) {
        replaceAll(std::move(rows));
        return;
    }
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (next.contains(m_rows.at(i).key))
            continue;
        qsizetype first = i;
        while (first > 0 && !next.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }
    // The kept rows must be in the new order for inserts alone to finish the
    // job; a reordering (rare: a list re-sorted) is shown as a fresh list.
    qsizetype last = -1;
    for (const Row &row : std::as_const(m_rows)) {
        const qsizetype at = next.value(row.key);
        if (at < last) {
            replaceAll(std::move(rows));
            return;
        }
        last = at;
    }
    // Walk the new list: a kept row is updated in place, a run of new ones inserted.
    qsizetype row = 0;
    for (qsizetype j = 0; j < rows.size();) {
        if (row < m_rows.size() && m_rows.at(row).key == rows.at(j).key) {
            if (!same(m_rows.at(row).value, rows.at(j).value)) {
                m_rows[row].value = rows.at(j).value;
                Q_EMIT dataChanged(index(int(row)), index(int(row)), {ModelDataRole});
            }
            ++row;
            ++j;
            continue;
        }
        const qsizetype first = j;
        while (j < rows.size() && (row >= m_rows.size() || m_rows.at(row).key != rows.at(j).key))
            ++j;
        beginInsertRows({}, int(row), int(row + j - first - 1));
        for (qsizetype k = first; k < j; ++k)
            m_rows.insert(row + k - first, rows.at(k));
        endInsertRows();
        row += j - first;
    }
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

void RecordListModel::replaceAll(QList<Row> rows)
{
    const qsizetype before = m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case ModelDataRole:
        return row.value;
    case KeyRole:
        return row.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    return {{ModelDataRole, "modelData"}, {KeyRole, "key"}};
}

} // namespace quillet
