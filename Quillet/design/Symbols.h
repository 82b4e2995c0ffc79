#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillet {

/// The one map from the symbol names used in the code ("mic.fill") to icons:
/// a bundled SVG "resources/icons/<name>.svg" when there is one, else a
/// freedesktop theme icon. Screens draw them with `SymbolIcon`.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    /// The bundled image of `symbol`, empty when none is bundled.
    Q_INVOKABLE static QUrl source(const QString &symbol);
    /// The theme icon name of `symbol`, empty when it has a bundled image or none at all.
    Q_INVOKABLE static QString themeName(const QString &symbol);
    /// Whether the symbol is known to the map at all.
    Q_INVOKABLE static bool known(const QString &symbol);

    static Symbols *create(QQmlEngine *, QJSEngine *) { return new Symbols; }
};

} // namespace quillet
