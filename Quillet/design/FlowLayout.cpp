#include "design/FlowLayout.h"

#include <algorithm>
#include <cmath>

namespace quillet {

QList<FlowRow> computeFlowRows(const QList<QSizeF> &sizes, qreal maxWidth, qreal spacing)
{
    QList<FlowRow> rows;
    FlowRow current;
    qreal x = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const qreal w = sizes[i].width();
        const qreal h = sizes[i].height();
        if (x + w > maxWidth && !current.indices.isEmpty()) {
            rows.append(current);
            current = {};
            x = 0;
        }
        current.indices.append(i);
        current.height = std::max(current.height, h);
        current.width = x + w;
        x += w + spacing;
    }
    if (!current.indices.isEmpty())
        rows.append(current);
    return rows;
}

QSizeF flowSize(const QList<FlowRow> &rows, qreal maxWidth, qreal lineSpacing)
{
    if (rows.isEmpty())
        return {0, 0};
    qreal widest = 0;
    qreal height = 0;
    for (const FlowRow &row : rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    height += lineSpacing * qreal(rows.size() - 1);
    return {std::min(maxWidth, widest), height};
}

FlowLayout::FlowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{ }

void FlowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayout::setLineSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_lineSpacing, spacing))
        return;
    m_lineSpacing = spacing;
    Q_EMIT lineSpacingChanged();
    polish();
}

void FlowLayout::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemVisibleHasChanged) {
        polish();
    } else if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (!m_laying && newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::componentComplete()
{
    QQuickItem::componentComplete();
    forceLayout();
}

QList<QQuickItem *> FlowLayout::laidOutChildren() const
{
    // A hidden child takes no place; a Repeater is only the factory of its
    // siblings. Effective visibility is only meaningful while the flow is shown.
    QList<QQuickItem *> items;
    const auto children = childItems();
    for (QQuickItem *child : children) {
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            items.append(child);
    }
    return items;
}

qreal FlowLayout::availableWidth() const
{
    // An explicitly given width bounds the rows; otherwise the flow is one row
    // and its implicit width is that row's width.
    return widthValid() ? width() : std::numeric_limits<qreal>::infinity();
}

void FlowLayout::forceLayout()
{
    updatePolish();
}

void FlowLayout::updatePolish()
{
    if (!isVisible())
        return;
    const QList<QQuickItem *> items = laidOutChildren();
    QList<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QQuickItem *item : items)
        sizes.append({item->implicitWidth(), item->implicitHeight()});

    const qreal maxWidth = availableWidth();
    m_rows = computeFlowRows(sizes, maxWidth, m_spacing);

    qreal y = 0;
    for (const FlowRow &row : std::as_const(m_rows)) {
        qreal x = 0;
        for (int index : row.indices) {
            QQuickItem *item = items[index];
            item->setPosition({x, y});
            item->setSize(sizes[index]);
            x += sizes[index].width() + m_spacing;
        }
        y += row.height + m_lineSpacing;
    }

    // Like a paragraph's: the implicit width is that of one row, whatever the
    // width now, so a layout that sizes the flow by it gives it room again
    // after squeezing it; the implicit height is that of the rows at this width.
    qreal oneRow = sizes.isEmpty() ? 0 : m_spacing * qreal(sizes.size() - 1);
    for (const QSizeF &ideal : std::as_const(sizes))
        oneRow += ideal.width();
    m_laying = true;
    setImplicitSize(oneRow, flowSize(m_rows, maxWidth, m_lineSpacing).height());
    m_laying = false;
    Q_EMIT laidOut();
}

} // namespace quillet
