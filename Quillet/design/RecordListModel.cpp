#include "design/RecordListModel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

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
    // Keys that repeat cannot be followed, in the new list or in the rows
    // shown (a list given before that repeated one): the list is shown afresh.
    if (next.size() != rows.size() || m_keysRepeat) {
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
    // job: a list re-sorted moves its rows into place, or, re-sorted
    // throughout, is shown as a fresh list.
    if (!moveIntoOrder(next)) {
        replaceAll(std::move(rows));
        return;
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

bool RecordListModel::moveIntoOrder(const QHash<QString, qsizetype> &next)
{
    qsizetype last = -1;
    const bool ordered = std::all_of(m_rows.cbegin(), m_rows.cend(), [&](const Row &row) {
        const qsizetype at = next.value(row.key);
        return std::exchange(last, at) < at;
    });
    if (ordered)
        return true;
    // The rows of the longest run already in the new order stay where they
    // are; each other row moves once, next to its neighbours in that order.
    const qsizetype count = m_rows.size();
    QList<qsizetype> rank(count);
    for (qsizetype i = 0; i < count; ++i)
        rank[i] = next.value(m_rows.at(i).key);
    // That run by patience sorting: the row ending each run length, and each
    // row's predecessor in its run.
    QList<qsizetype> ends;
    QList<qsizetype> before(count, -1);
    for (qsizetype i = 0; i < count; ++i) {
        const auto at = std::lower_bound(
            ends.begin(), ends.end(), rank.at(i), [&](qsizetype row, qsizetype r) { return rank.at(row) < r; });
        if (at != ends.begin())
            before[i] = *(at - 1);
        if (at == ends.end())
            ends.append(i);
        else
            *at = i;
    }
    if (count - ends.size() > maxMoves)
        return false;
    QSet<QString> placed;
    for (qsizetype i = ends.isEmpty() ? -1 : ends.constLast(); i >= 0; i = before.at(i))
        placed.insert(m_rows.at(i).key);
    QStringList moving;
    for (const Row &row : std::as_const(m_rows)) {
        if (!placed.contains(row.key))
            moving.append(row.key);
    }
    for (const QString &key : std::as_const(moving)) {
        const qsizetype wanted = next.value(key);
        qsizetype from = -1;
        qsizetype to = 0;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            const QString &other = m_rows.at(i).key;
            if (other == key)
                from = i;
            else if (placed.contains(other) && next.value(other) < wanted)
                to = i + 1;
        }
        placed.insert(key);
        if (to == from || to == from + 1)
            continue;
        beginMoveRows({}, int(from), int(from), {}, int(to));
        m_rows.move(from, to > from ? to - 1 : to);
        endMoveRows();
    }
    return true;
}

void RecordListModel::replaceAll(QList<Row> rows)
{
    const qsizetype before = m_rows.size();
    QSet<QString> keys;
    keys.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        keys.insert(row.key);
    m_keysRepeat = keys.size() != rows.size();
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
