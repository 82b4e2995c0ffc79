#pragma once

#include <QLatin1String>
#include <QQuickItem>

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

/// The first item called `name` below `root`: in its object tree, else in its
/// visual tree, which also holds a list's rows and items made with no owner
/// (a recording page made ahead).
inline QQuickItem *itemNamed(QQuickItem *root, QLatin1String name)
{
    if (auto *found = root->findChild<QQuickItem *>(name))
        return found;
    return itemInTree(root, name);
}

} // namespace quillet::test
