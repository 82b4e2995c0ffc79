/*
 * Lists a folder for a file dialog and settles which path the user picked, for opening or for
 * saving. Going to a folder or changing the filter ends in `load`, which reads the disk in the
 * background and then resets the model. A typed name goes from `save` through `savePath` to
 * `saveTo`, which opens a folder, emits `chosen`, or waits for `replace` or `keep`. Two counters,
 * one for listings and one for saves, let a newer request discard an older answer. `m_askedFolder`
 * is the folder last requested, `m_folder` the one on show.
 */
#include "design/FileChooserModel.h"

#include "platform/Background.h"
#include "design/OutsideText.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>

namespace quillet {

FileChooserModel::FileChooserModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

QString FileChooserModel::folderName() const
{
    // The root has no file name, so "/" is shown as the path itself.
    const QString name = QFileInfo(m_folder).fileName();
    return cutForDisplay(name.isEmpty() ? m_folder : name);
}

bool FileChooserModel::canGoUp() const
{
    return !m_folder.isEmpty() && !QDir(m_folder).isRoot();
}

QString FileChooserModel::filterText() const
{
    if (m_patterns.isEmpty())
        return m_filterName;
    return m_filterName + QStringLiteral(" (") + m_patterns.join(u' ') + u')';
}

void FileChooserModel::setCurrentIndex(int index)
{
    if (index < -1 || index >= m_entries.size() || index == m_current)
        return;
    m_current = index;
    Q_EMIT currentIndexChanged();
    // Picking a file while saving takes over its name; picking a folder leaves the typed name
    // alone.
    if (m_saving && index >= 0 && !m_entries.at(index).isFolder)
        setFileName(m_entries.at(index).name);
}

void FileChooserModel::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}

void FileChooserModel::setFileName(const QString &name)
{
    if (m_fileName == name)
        return;
    m_fileName = name;
    Q_EMIT fileNameChanged();
}

QString FileChooserModel::replaceName() const
{
    return cutForDisplay(QFileInfo(m_replacing).fileName());
}

QString FileChooserModel::replaceFolderName() const
{
    const QString folder = QFileInfo(m_replacing).absolutePath();
    const QString name = QFileInfo(folder).fileName();
    return cutForDisplay(name.isEmpty() ? folder : name);
}

void FileChooserModel::setDefaultSuffix(const QString &suffix)
{
    if (m_defaultSuffix == suffix)
        return;
    m_defaultSuffix = suffix;
    Q_EMIT defaultSuffixChanged();
}

QString FileChooserModel::savePath(const QString &folder, const QString &name, const QString &suffix)
{
    if (name.trimmed().isEmpty())
        return {};
    QString path = name;
    // Only a bare "~" or a leading "~/" means the home folder: "~/a" becomes home plus "/a", while
    // "~a" is an ordinary name in `folder`.
    if (path == u"~" || path.startsWith(u"~/"))
        path = QDir::homePath() + path.mid(1);
    else if (!QDir::isAbsolutePath(path))
        path = QDir(folder).filePath(path);
    // Must be read before `cleanPath`, which strips the trailing "/" that tells a folder from a
    // file. With the suffix "json", "notes" gains it, but "v1.2" already holds a dot and stays as
    // typed.
    const bool named = !path.endsWith(u'/');
    path = QDir::cleanPath(path);
    // "notes" is meant as "notes.json"; a name ending in "/" means a folder.
    if (named && !suffix.isEmpty() && !QFileInfo(path).fileName().contains(u'.'))
        path += u'.' + suffix;
    return path;
}

void FileChooserModel::save()
{
    if (!m_saving || isAskingToReplace())
        return;
    // The folder last asked for, even before its listing has come: Return
    // pressed at once saves where the dialog opened, not where it last was.
    QString folder = m_askedFolder;
    // Before any folder was asked for this is empty, and the home folder stands in.
    if (!QDir::isAbsolutePath(folder))
        folder = QDir::homePath();
    const QString typed = savePath(folder, m_fileName);
    if (typed.isEmpty())
        return;
    // Both forms are needed: the typed one may name an existing folder to open, the one with the
    // suffix is the file to write.
    saveTo(typed, savePath(folder, m_fileName, m_defaultSuffix));
}

// The parameters are taken by value because the coroutine still uses them after it suspends, when
// a caller's references could be gone.
QCoro::Task<> FileChooserModel::saveTo(QString typed, QString path)
{
    const quint64 generation = ++m_saveGeneration;
    QPointer<FileChooserModel> self(this);
    enum class Found { Nothing, Folder, File, Link };
    // A link to a file is never looked through: the name itself is taken.
    auto look = [typed, path] {
        if (QFileInfo(typed).isDir())
            return Found::Folder;
        const QFileInfo info(path);
        // Asked before `exists`, which follows links and would report a dangling link as nothing
        // there, so no question would be put.
        if (info.isSymLink())
            return Found::Link;
        return info.exists() ? Found::File : Found::Nothing;
    };
    const Found found = co_await inBackground(std::move(look));
    // The model may have been destroyed, or a later save or `keep` may have raised the counter,
    // while the disk was being looked at.
    if (!self || generation != m_saveGeneration)
        co_return;
    switch (found) {
    case Found::Folder:
        // The name served to enter the folder; left in place, it would be taken as the file name
        // there.
        setFileName({});
        load(typed);
        break;
    case Found::File:
    case Found::Link:
        setReplacing(path, found == Found::Link);
        break;
    case Found::Nothing:
        Q_EMIT chosen(QUrl::fromLocalFile(path));
        break;
    }
}

void FileChooserModel::replace()
{
    if (!isAskingToReplace())
        return;
    // Copied first, since clearing the question empties `m_replacing`. The question is closed
    // before `chosen` goes out.
    const QString path = m_replacing;
    setReplacing({}, false);
    Q_EMIT chosen(QUrl::fromLocalFile(path));
}

void FileChooserModel::keep()
{
    // A look at the disk still under way answers nobody now.
    ++m_saveGeneration;
    setReplacing({}, false);
}

void FileChooserModel::setReplacing(const QString &path, bool link)
{
    if (m_replacing == path && m_replacingLink == link)
        return;
    m_replacing = path;
    m_replacingLink = link;
    Q_EMIT askingToReplaceChanged();
}

void FileChooserModel::setFilter(const QString &name, const QStringList &patterns, const QStringList &mimeTypes)
{
    if (name == m_filterName && patterns == m_patterns && mimeTypes == m_mimeTypes)
        return;
    m_filterName = name;
    m_patterns = patterns;
    m_mimeTypes = mimeTypes;
    Q_EMIT filterChanged();
    // Entries are filtered as they are read, so a new filter needs a new listing; before the first
    // one there is nothing to refresh.
    if (!m_folder.isEmpty())
        load(m_folder);
}

void FileChooserModel::openFolder(const QString &folder)
{
    const QUrl url(folder);
    load(url.isLocalFile() ? url.toLocalFile() : folder);
}

void FileChooserModel::goUp()
{
    if (!canGoUp())
        return;
    QDir up(m_folder);
    up.cdUp();
    load(up.absolutePath());
}

void FileChooserModel::openCurrent()
{
    if (!canOpen())
        return;
    const Entry entry = m_entries.at(m_current);
    const QString path = QDir(m_folder).filePath(entry.name);
    if (entry.isFolder) {
        load(path);
    } else if (m_saving) {
        // An existing file picked while saving goes through `save`, so the question about
        // replacing it is still asked.
        setFileName(entry.name);
        save();
    } else {
        Q_EMIT chosen(QUrl::fromLocalFile(path));
    }
}

void FileChooserModel::open(int row)
{
    setCurrentIndex(row);
    // `setCurrentIndex` ignores a row out of range, and the comparison then keeps the previously
    // selected entry from being opened.
    if (row == m_current)
        openCurrent();
}

QCoro::Task<> FileChooserModel::load(QString folder)
{
    const quint64 generation = ++m_generation;
    m_askedFolder = QDir::cleanPath(folder);
    setLoading(true);
    QPointer<FileChooserModel> self(this);
    // The lambda holds copies of the folder and filter, so the background read never touches the
    // model.
    auto read = [folder, patterns = m_patterns, mimeTypes = m_mimeTypes] {
        QList<Entry> entries;
        QString shown = QDir(folder).absolutePath();
        QDir dir(shown);
        if (!dir.exists())
            return std::pair {QString(), entries};
        // With media types, every file is looked at: its name tells its type.
        const QFileInfoList infos = dir.entryInfoList(mimeTypes.isEmpty() ? patterns : QStringList(),
            QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        const QMimeDatabase types;
        const auto offered = [&](const QFileInfo &info) {
            // Folders pass whatever the filter, or the user could not browse through them.
            if (info.isDir() || mimeTypes.isEmpty())
                return true;
            if (QDir::match(patterns, info.fileName()))
                return true;
            // Judged by the name alone, without reading the file's content.
            const QMimeType type = types.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
            // Ancestors count too, so a filter for "text/plain" also offers types derived from it.
            QStringList names = type.allAncestors();
            names.prepend(type.name());
            return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
                return std::any_of(mimeTypes.cbegin(), mimeTypes.cend(), [&](const QString &wanted) {
                    return wanted.endsWith(u"/*") ? name.startsWith(wanted.chopped(1)) : name == wanted;
                });
            });
        };
        for (const QFileInfo &info : infos) {
            if (offered(info))
                entries.append({info.fileName(), info.isDir()});
        }
        return std::pair {shown, entries};
    };
    auto [shown, entries] = co_await inBackground(std::move(read));
    // A superseded read leaves the loading flag set, because the newer load is still running and
    // clears it.
    if (!self || generation != m_generation)
        co_return;
    setLoading(false);
    // An empty path means the folder does not exist. The asked folder goes back to the one on
    // show, so a save does not aim at the missing one.
    if (shown.isEmpty()) {
        // Gone meanwhile: stay where we are.
        if (!m_folder.isEmpty())
            m_askedFolder = m_folder;
        co_return;
    }
    // This and the old count are taken before the reset overwrites what they compare with.
    const bool moved = shown != m_folder;
    const int oldCount = int(m_entries.size());
    beginResetModel();
    m_folder = shown;
    m_entries = std::move(entries);
    // Saving, nothing is picked until the user picks: a highlighted row
    // beside a different typed name would not say what Save does.
    m_current = m_entries.isEmpty() || m_saving ? -1 : 0;
    endResetModel();
    if (moved)
        Q_EMIT folderChanged();
    if (oldCount != m_entries.size())
        Q_EMIT countChanged();
    // Sent even when the number is unchanged, since the same row may now hold another entry.
    Q_EMIT currentIndexChanged();
}

void FileChooserModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT isLoadingChanged();
}

int FileChooserModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FileChooserModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        // Cut for display only; paths are built from the full name in `m_entries`.
        return cutForDisplay(entry.name);
    case IsFolderRole:
        return entry.isFolder;
    default:
        return {};
    }
}

QHash<int, QByteArray> FileChooserModel::roleNames() const
{
    return {{NameRole, "name"}, {IsFolderRole, "isFolder"}};
}

} // namespace quillet
