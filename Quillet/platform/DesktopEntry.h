#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace quillet::desktopentry {

/// One argument of an Exec line: quoted when it holds a reserved character,
/// with `"`, `` ` ``, `$` and `\` escaped inside the quotes and `%` doubled.
[[nodiscard]] QString quoteExecArgument(const QString &argument);
/// An Exec line for `program` and `arguments` (field codes such as %u pass as written).
[[nodiscard]] QString execLine(const QString &program, const QStringList &arguments = {});
/// A string value as written in the file: `\`, newline, tab and CR escaped.
[[nodiscard]] QString escapeValue(const QString &value);
/// The keys and raw values of the [Desktop Entry] group of the file at `path`
/// (the first value of a key given twice); empty when it cannot be read or has
/// no such group.
[[nodiscard]] QHash<QString, QString> readMainGroup(const QString &path);

} // namespace quillet::desktopentry
