#include "SavedFiles.h"

#include "Background.h"

#include <QDir>
#include <QSaveFile>

namespace quillet::platform {

QString safeFileName(QString base, const QString &fallback, const QString &extension)
{
    base.remove(QLatin1Char('/')).remove(QLatin1Char('\\')).remove(QChar(u'\0'));
    base = base.trimmed();
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = fallback;
    return base + QLatin1Char('.') + extension;
}

QString saveFolder(QStandardPaths::StandardLocation where)
{
    const QString folder = QStandardPaths::writableLocation(where);
    if (!folder.isEmpty() && QDir(folder).exists())
        return folder;
    return QDir::homePath();
}

std::optional<QString> writeWholeFile(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return QStringLiteral("No file was chosen.");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> writeWholeFileInBackground(QString path, QByteArray bytes, FileWriter writer)
{
    auto write = [path = std::move(path), bytes = std::move(bytes), writer = std::move(writer)] {
        return writer ? writer(path, bytes) : writeWholeFile(path, bytes);
    };
    co_return co_await inBackground(std::move(write));
}

} // namespace quillet::platform
