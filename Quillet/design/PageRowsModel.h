#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace quillet {

/// The rows of a page that scrolls as one list: its parts, top to bottom,
/// each one block (an item the page keeps, one row) or the rows of a list
/// model of one kind. A part's inserts, removals, moves and changes pass
/// through as those of its own range, so the view keeps the other rows'
/// delegates and its scroll position; only a change of the parts' shape
/// resets the whole list.
class PageRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    /// Each entry a QObject (a block), or a map {kind: string, rows: model
    /// or null}. A rows part without a model has no rows.
    Q_PROPERTY(QVariantList parts READ parts WRITE setParts NOTIFY partsChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        /// "block", or the kind of a rows part.
        KindRole = Qt::UserRole + 1,
        /// The block's object; null on the rows of a model.
        BlockRole,
        /// The source's `modelData`, or a map of all its roles by name.
        ModelDataRole,
        /// The row in its part.
        SourceRowRole,
    };
    Q_ENUM(Role)

    explicit PageRowsModel(QObject *parent = nullptr);
    ~PageRowsModel() override;

    [[nodiscard]] QVariantList parts() const { return m_given; }
    void setParts(const QVariantList &parts);

    /// The row of `sourceRow` in the first part of that kind; -1 when absent.
    Q_INVOKABLE int rowOf(const QString &kind, int sourceRow = 0) const;
    /// The row of a block; -1 when it is not a part.
    Q_INVOKABLE int rowOfBlock(QObject *block) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void partsChanged();
    void countChanged();

private:
    struct Part
    {
        QString kind;
        QPointer<QObject> block;
        QPointer<QAbstractItemModel> rows;
        int count = 0;
        int modelDataRole = -1;
        /// The source's roles by name, read once: a row's data is asked for
        /// each time a row is made or reused.
        QList<std::pair<QString, int>> roles;
        QList<QMetaObject::Connection> connections;
    };
    [[nodiscard]] static Part partOf(const QVariant &entry);
    [[nodiscard]] int offsetOf(qsizetype part) const;
    [[nodiscard]] int sizeOf(const Part &part) const { return part.block ? 1 : part.count; }
    void attach(qsizetype which);
    void detach(Part &part);

    QVariantList m_given;
    QList<Part> m_parts;
};

} // namespace quillet
