#pragma once

#include <QList>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <limits>

namespace quillet {

/// One row of a flow: the children it holds (ascending positions), its width
/// up to the right edge of its last child, and the height of its tallest child.
struct FlowRow
{
    QList<int> indices;
    qreal width = 0;
    qreal height = 0;
    friend bool operator==(const FlowRow &, const FlowRow &) = default;
};

/// Breaks children of the given ideal sizes into rows no wider than `maxWidth`
/// (a child wider than that gets a row of its own; an infinite width gives one row).
[[nodiscard]] QList<FlowRow> computeFlowRows(const QList<QSizeF> &sizes, qreal maxWidth, qreal spacing);
/// The size the rows take: the widest row capped at `maxWidth`, and the row
/// heights plus `lineSpacing` between rows.
[[nodiscard]] QSizeF flowSize(const QList<FlowRow> &rows, qreal maxWidth, qreal lineSpacing);

/// Lays its visible children out left to right at their implicit sizes and
/// wraps to a new row when the next one would pass its width, like words in a
/// paragraph. Rows are left-aligned and children top-aligned within a row.
/// Without a width set, all children stand in one row. Its implicit width is
/// always that of one row; its implicit height that of the rows at its width.
class FlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)
    /// Number of rows of the last layout.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY laidOut)
public:
    explicit FlowLayout(QQuickItem *parent = nullptr);

    [[nodiscard]] qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    [[nodiscard]] qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal spacing);
    [[nodiscard]] int rowCount() const { return int(m_rows.size()); }

    /// Lays the children out now rather than at the next frame.
    Q_INVOKABLE void forceLayout();

Q_SIGNALS:
    void spacingChanged();
    void lineSpacingChanged();
    void laidOut();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

private:
    void watch(QQuickItem *child);
    [[nodiscard]] QList<QQuickItem *> laidOutChildren() const;
    [[nodiscard]] qreal availableWidth() const;

    qreal m_spacing = 8;
    qreal m_lineSpacing = 8;
    QList<FlowRow> m_rows;
    bool m_laying = false;
};

} // namespace quillet
