/*
 * Joins a list of parts into one flat list model, where a part is either a single object (a block)
 * or the rows of another model. `setParts` builds the parts, and `attach` connects each source
 * model so that its changes are passed on, shifted by the size of the parts before it. Each part
 * keeps its own count of the rows announced so far, and all row arithmetic rests on those counts.
 * They may change only between a begin call and its matching end call. `data` goes the other way,
 * from a flat row to a part and a row within it.
 */
#include "design/PageRowsModel.h"

#include <QVariantMap>

namespace quillet {

PageRowsModel::PageRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

// The slots read `m_parts`, which is destroyed before the QObject base would drop the connections,
// so they are cut here first.
PageRowsModel::~PageRowsModel()
{
    for (Part &part : m_parts)
        detach(part);
}

// Only sorts out what the entry is; the row count, roles and connections are filled in by
// `attach`. A map whose "rows" is missing or not an item model gives a part without rows, which
// still keeps its place in the list.
PageRowsModel::Part PageRowsModel::partOf(const QVariant &entry)
{
    Part part;
    if (auto *object = entry.value<QObject *>()) {
        part.kind = QStringLiteral("block");
        part.block = object;
        return part;
    }
    const QVariantMap map = entry.toMap();
    part.kind = map.value(QStringLiteral("kind")).toString();
    part.rows = qobject_cast<QAbstractItemModel *>(map.value(QStringLiteral("rows")).value<QObject *>());
    return part;
}

void PageRowsModel::setParts(const QVariantList &parts)
{
    QList<Part> next;
    next.reserve(parts.size());
    for (const QVariant &entry : parts)
        next.append(partOf(entry));
    m_given = parts;
    // Taken while the old parts are still in place, for the comparison at the end.
    const int before = rowCount();
    // The shape is the number of parts with their kinds and blocks. The source models are left out
    // of it on purpose, so swapping one does not reset the whole page and make views rebuild every
    // row.
    bool sameShape = next.size() == m_parts.size();
    for (qsizetype i = 0; sameShape && i < next.size(); ++i)
        sameShape = next.at(i).kind == m_parts.at(i).kind && next.at(i).block == m_parts.at(i).block;
    if (sameShape) {
        // A rows part whose model came or went (a card opened or closed):
        // only its own range changes.
        for (qsizetype i = 0; i < next.size(); ++i) {
            Part &part = m_parts[i];
            if (part.rows == next.at(i).rows)
                continue;
            // Worked out anew for each part, since parts earlier in this loop may just have
            // changed size.
            const int offset = offsetOf(i);
            if (part.count > 0) {
                // The range is inclusive and so cannot express zero rows, hence the check on the
                // count. The count drops only after the begin call, which must still see the old
                // rows.
                beginRemoveRows({}, offset, offset + part.count - 1);
                detach(part);
                part.count = 0;
                endRemoveRows();
            } else {
                detach(part);
            }
            part.rows = next.at(i).rows;
            // Read separately because the insertion has to be announced before `attach` stores the
            // new count in the part.
            const int count = part.rows ? part.rows->rowCount() : 0;
            if (count > 0)
                beginInsertRows({}, offset, offset + count - 1);
            attach(i);
            if (count > 0)
                endInsertRows();
        }
    } else {
        beginResetModel();
        // The old connections are cut while their handles are still at hand; replacing the list
        // would lose the handles but leave the connections alive.
        for (Part &part : m_parts)
            detach(part);
        m_parts = std::move(next);
        // Runs after the new list is in place, because `attach` and the slots it connects find
        // their part through `m_parts`.
        for (qsizetype i = 0; i < m_parts.size(); ++i)
            attach(i);
        endResetModel();
    }
    // Sent on every call, even when nothing differs, while `countChanged` is sent only when the
    // total is another one.
    Q_EMIT partsChanged();
    if (before != rowCount())
        Q_EMIT countChanged();
}

void PageRowsModel::attach(qsizetype which)
{
    Part &part = m_parts[which];
    part.count = part.rows ? part.rows->rowCount() : 0;
    part.modelDataRole = -1;
    part.roles.clear();
    if (!part.rows)
        return;
    const QHash<int, QByteArray> names = part.rows->roleNames();
    // The role names are read once and kept for `data`, so a source model must not change them
    // while it is attached.
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == "modelData")
            part.modelDataRole = it.key();
        part.roles.append({QString::fromUtf8(it.value()), it.key()});
    }
    QAbstractItemModel *rows = part.rows;
    // The part's place in the list is looked up on each signal: the parts
    // before it change size.
    const auto at = [this, rows] {
        // Matches by model and stops at the first hit, so a model should stand in one part only.
        // With -1 the slots ignore the signal.
        for (qsizetype i = 0; i < m_parts.size(); ++i) {
            if (m_parts.at(i).rows == rows)
                return i;
        }
        return qsizetype(-1);
    };
    auto &c = part.connections;
    // Only top-level rows are shown, so changes under a valid parent are skipped. The "about to"
    // slot and its partner use the same test, which keeps begin and end calls paired. With parts
    // of 4 and 3 rows, inserting at 1 to 2 in the second announces 5 to 6.
    c << connect(rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this, at](const QModelIndex &parent, int first, int last) {
            if (const qsizetype i = at(); i >= 0 && !parent.isValid())
                beginInsertRows({}, offsetOf(i) + first, offsetOf(i) + last);
        });
    c << connect(
        rows, &QAbstractItemModel::rowsInserted, this, [this, at](const QModelIndex &parent, int first, int last) {
            if (const qsizetype i = at(); i >= 0 && !parent.isValid()) {
                // Updated before the end call, because views ask for the new row count while it
                // runs.
                m_parts[i].count += last - first + 1;
                endInsertRows();
                Q_EMIT countChanged();
            }
        });
    c << connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this, at](const QModelIndex &parent, int first, int last) {
            if (const qsizetype i = at(); i >= 0 && !parent.isValid())
                beginRemoveRows({}, offsetOf(i) + first, offsetOf(i) + last);
        });
    c << connect(
        rows, &QAbstractItemModel::rowsRemoved, this, [this, at](const QModelIndex &parent, int first, int last) {
            if (const qsizetype i = at(); i >= 0 && !parent.isValid()) {
                m_parts[i].count -= last - first + 1;
                endRemoveRows();
                Q_EMIT countChanged();
            }
        });
    c << connect(rows, &QAbstractItemModel::rowsAboutToBeMoved, this,
        [this, at](const QModelIndex &from, int first, int last, const QModelIndex &to, int row) {
            // The target is the row to insert before, numbered as before the move, so the same
            // offset fits it. A move leaves the part's count as it is.
            if (const qsizetype i = at(); i >= 0 && !from.isValid() && !to.isValid())
                beginMoveRows({}, offsetOf(i) + first, offsetOf(i) + last, {}, offsetOf(i) + row);
        });
    c << connect(rows, &QAbstractItemModel::rowsMoved, this,
        [this, at](const QModelIndex &from, int, int, const QModelIndex &to, int) {
            if (at() >= 0 && !from.isValid() && !to.isValid())
                endMoveRows();
        });
    c << connect(rows, &QAbstractItemModel::dataChanged, this,
        [this, at](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            if (const qsizetype i = at(); i >= 0 && !topLeft.parent().isValid()) {
                const int offset = offsetOf(i);
                // The source's own roles mean nothing here: its values reach the view only through
                // `ModelDataRole`, so that is the role reported.
                Q_EMIT dataChanged(index(offset + topLeft.row()), index(offset + bottomRight.row()), {ModelDataRole});
            }
        });
    // A reset of one part is shown as its rows leaving and the new ones
    // coming, so that the rest of the page stays as it is.
    c << connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this, at] {
        if (const qsizetype i = at(); i >= 0 && m_parts.at(i).count > 0) {
            const int offset = offsetOf(i);
            // With the count at zero, `data` asks nothing of the source while it resets.
            beginRemoveRows({}, offset, offset + m_parts.at(i).count - 1);
            m_parts[i].count = 0;
            endRemoveRows();
        }
    });
    c << connect(rows, &QAbstractItemModel::modelReset, this, [this, at, rows] {
        if (const qsizetype i = at(); i >= 0) {
            // Asked of the source again, as the stored count was set to zero before the reset.
            // `countChanged` is sent here once for both halves, even when the new model is empty.
            const int count = rows->rowCount();
            if (count > 0) {
                const int offset = offsetOf(i);
                beginInsertRows({}, offset, offset + count - 1);
                m_parts[i].count = count;
                endInsertRows();
            }
            Q_EMIT countChanged();
        }
    });
    c << connect(rows, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { Q_EMIT layoutAboutToBeChanged(); });
    c << connect(rows, &QAbstractItemModel::layoutChanged, this, [this] { Q_EMIT layoutChanged(); });
}

void PageRowsModel::detach(Part &part)
{
    for (const QMetaObject::Connection &connection : std::as_const(part.connections))
        disconnect(connection);
    part.connections.clear();
}

// Sums the sizes of the parts before `part`; given the number of parts, it yields the total. It
// uses the stored counts rather than asking the sources, whose own counts can already differ from
// what views have been told.
int PageRowsModel::offsetOf(qsizetype part) const
{
    int offset = 0;
    for (qsizetype i = 0; i < part; ++i)
        offset += sizeOf(m_parts.at(i));
    return offset;
}

// Only the first rows part of that kind is considered. If it comes after a part of 4 rows and has
// 3 itself, source row 2 gives 6, and source row 3 gives -1.
int PageRowsModel::rowOf(const QString &kind, int sourceRow) const
{
    int offset = 0;
    for (const Part &part : m_parts) {
        if (part.kind == kind && !part.block)
            return sourceRow >= 0 && sourceRow < part.count ? offset + sourceRow : -1;
        offset += sizeOf(part);
    }
    return -1;
}

int PageRowsModel::rowOfBlock(QObject *block) const
{
    int offset = 0;
    for (const Part &part : m_parts) {
        // The null check matters because a part made of rows has no block and would otherwise
        // match a null argument.
        if (block && part.block == block)
            return offset;
        offset += sizeOf(part);
    }
    return -1;
}

int PageRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : offsetOf(m_parts.size());
}

QVariant PageRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    int row = index.row();
    for (const Part &part : m_parts) {
        // Takes off the size of each part passed until the row falls inside one: with parts of 4
        // and 3 rows, row 5 becomes row 1 of the second. An empty part is passed over, as 0 >= 0
        // holds.
        if (row >= sizeOf(part)) {
            row -= sizeOf(part);
            continue;
        }
        switch (role) {
        case KindRole:
            return part.kind;
        case BlockRole:
            return QVariant::fromValue<QObject *>(part.block.data());
        case SourceRowRole:
            return row;
        case ModelDataRole: {
            if (part.block || !part.rows)
                return {};
            const QModelIndex source = part.rows->index(row, 0);
            // A source with a "modelData" role of its own hands over that value directly. For any
            // other, all its roles are gathered into a map by name, so a delegate can read them as
            // properties of `modelData`.
            if (part.modelDataRole >= 0)
                return part.rows->data(source, part.modelDataRole);
            QVariantMap values;
            for (const auto &[name, role] : part.roles)
                values.insert(name, part.rows->data(source, role));
            return values;
        }
        default:
            return {};
        }
    }
    return {};
}

QHash<int, QByteArray> PageRowsModel::roleNames() const
{
    return {{KindRole, "kind"}, {BlockRole, "block"}, {ModelDataRole, "modelData"}, {SourceRowRole, "sourceRow"}};
}

} // namespace quillet
