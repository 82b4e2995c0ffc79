#pragma once

#include <QLatin1String>
#include <QList>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include <algorithm>

namespace quillet::test {

/// The first item called `name` below `root` in the visual tree, depth first.
inline QQuickItem *itemInTree(QQuickItem *root, QLatin1String name)
{
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = itemInTree(child, name))
            return found;
    }
    return nullptr;
}

/// Every item called `name` below `root` in the visual tree, depth first
/// (a list's rows included, hidden ones too).
inline QList<QQuickItem *> itemsInTree(QQuickItem *root, QLatin1String name)
{
    QList<QQuickItem *> found;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            found.append(child);
        found.append(itemsInTree(child, name));
    }
    return found;
}

/// The first item called `name` below `root`: in its object tree, else in its
/// visual tree, which also holds a list's rows and items made with no owner
/// (a recording page made ahead).
inline QQuickItem *itemNamed(QQuickItem *root, QLatin1String name)
{
    if (auto *found = root->findChild<QQuickItem *>(name))
        return found;
    return itemInTree(root, name);
}

/// Whether `item` is drawn: visible, and neither it nor an item above it is
/// fully transparent (a block still being made is held at opacity 0).
inline bool isDrawn(const QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->opacity() <= 0)
            return false;
    }
    return true;
}

/// What the pieces of a LongText show, top to bottom, joined without line
/// breaks: a piece ends with a line of its own, where the text may or may
/// not break its line.
inline QString longTextShown(QQuickItem *longText)
{
    QList<QQuickItem *> pieces = itemsInTree(longText, QLatin1String("textPiece"));
    std::sort(pieces.begin(), pieces.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    QString shown;
    for (const QQuickItem *piece : std::as_const(pieces))
        shown += piece->property("text").toString();
    return shown.remove(u'\n').remove(u'\r');
}

/// Waits until `engine` has no object half made: a list makes the rows of its
/// cache a piece at a time between frames, and an engine destroyed with one
/// still in the making warns (which fails a screen test that fails on warnings).
inline void waitForObjectsMade(QQmlEngine *engine)
{
    if (QQmlIncubationController *making = engine->incubationController())
        (void)QTest::qWaitFor([making] { return making->incubatingObjectCount() == 0; }, 5000);
}

} // namespace quillet::test
