#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace quillet {

/// A list of records (Q_GADGET values) for a ListView, each row one record
/// in the `modelData` role. Assigning a new list moves only what changed: rows
/// whose key is kept stay where they are (changed in place when their record
/// differs), rows that appear are inserted, rows that go are removed and rows
/// whose order changed are moved, so the views keep the other delegates, the
/// current row and their scroll position.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a screen model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        ModelDataRole = Qt::UserRole + 1,
        KeyRole,
    };
    Q_ENUM(Role)

    explicit RecordListModel(QObject *parent = nullptr);

    /// Shows `records`, each known by `key(record)` (unique within the list).
    template <typename T, typename KeyOf> void assign(const QList<T> &records, KeyOf key)
    {
        QList<Row> rows;
        rows.reserve(records.size());
        for (const T &record : records)
            rows.append({key(record), QVariant::fromValue(record)});
        assignRows(std::move(rows), [](const QVariant &a, const QVariant &b) { return a.value<T>() == b.value<T>(); });
    }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    struct Row
    {
        QString key;
        QVariant value;
    };
    using Same = bool (*)(const QVariant &, const QVariant &);
    void assignRows(QList<Row> rows, Same same);
    /// Moves the rows into the order of their keys' places in `next`; false
    /// (nothing moved) when that takes more than maxMoves moves.
    bool moveIntoOrder(const QHash<QString, qsizetype> &next);
    /// A list re-sorted throughout is cheaper to show afresh than move by move.
    static constexpr qsizetype maxMoves = 64;
    void replaceAll(QList<Row> rows);

    QList<Row> m_rows;
    /// Whether the rows shown repeat a key; only a fresh list can follow them.
    bool m_keysRepeat = false;
};

} // namespace quillet
