#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace quillet {

/// A link to the service's web pages: the service base URL with its path
/// replaced by `path` (which must start with "/", or be empty for the bare
/// host) and without query. Text from outside goes into `path` as one
/// percent-encoded segment (QUrl::toPercentEncoding), so a "/" or "%" in a
/// token stays inside its segment; "?" and "#" never start a query or
/// fragment. None when the result is not a valid URL with a host.
[[nodiscard]] std::optional<QUrl> makeWebLink(const QString &path, const QUrl &serviceBase);
/// As above, from the built-in service base URL.
[[nodiscard]] std::optional<QUrl> makeWebLink(const QString &path);

/// `makeWebLink` for QML ("WebLinks.make('/share/' + token)"; an empty URL for none).
class WebLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QUrl make(const QString &path) { return makeWebLink(path).value_or(QUrl()); }
    static WebLinks *create(QQmlEngine *, QJSEngine *) { return new WebLinks; }
};

} // namespace quillet
