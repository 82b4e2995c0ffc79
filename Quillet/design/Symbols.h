#pragma once

#include <QColor>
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
    /// The bundled image of `symbol`, empty when none is bundled.
    Q_INVOKABLE static QUrl source(const QString &symbol);
    /// The picture of `symbol` in `color`, as the engine's symbol provider
    /// draws it ("image://symbol/<symbol>/<colour>"); empty for an unknown
    /// symbol. The provider looks up each symbol once per colour and size,
    /// and the engine keeps the picture for every icon that shows it, where
    /// an icon item of its own would find, read, draw and tint it for each
    /// icon made. (A member: using it makes the engine's instance, which
    /// gives the engine the provider.)
    Q_INVOKABLE QUrl image(const QString &symbol, const QColor &color) const;
    /// The theme icon name of `symbol`, empty when it has a bundled image or none at all.
    Q_INVOKABLE static QString themeName(const QString &symbol);
    /// Whether the symbol is known to the map at all.
    Q_INVOKABLE static bool known(const QString &symbol);

    static Symbols *create(QQmlEngine *engine, QJSEngine *);

private:
    // Made by the engine only, through create().
    explicit Symbols(QObject *parent = nullptr)
        : QObject(parent)
    { }
};

} // namespace quillet
