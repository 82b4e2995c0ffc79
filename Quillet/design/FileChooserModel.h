#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace quillet {

/// The app's own file chooser, for desktops that offer none: the entries of
/// one folder (folders first, then the files that match the filter, by name),
/// one of them current. Opening the current entry enters a folder or chooses
/// a file; a folder is read off the interface thread. In `saving` mode it
/// chooses where a file goes: the typed `fileName` (a bare name, a path, or
/// one starting "~/"), and a name already taken, by a file or a link, is
/// chosen only once the user has agreed to replace it.
class FileChooserModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    /// The folder shown, as a local path.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    /// The folder's own name ("/" for the root), cut for display.
    Q_PROPERTY(QString folderName READ folderName NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    /// "Audio and video files (*.m4a *.mp3)": what the list offers.
    Q_PROPERTY(QString filterText READ filterText NOTIFY filterChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    /// Something is current: "Open" has something to open.
    Q_PROPERTY(bool canOpen READ canOpen NOTIFY currentIndexChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    /// Choosing a name to save to rather than a file to open.
    Q_PROPERTY(bool saving READ isSaving WRITE setSaving NOTIFY savingChanged)
    /// The name typed (or picked from the list) to save to.
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    /// A name was chosen that is taken: `replaceName` waits for replace() or keep().
    Q_PROPERTY(bool askingToReplace READ isAskingToReplace NOTIFY askingToReplaceChanged)
    /// The taken name's file name and its folder's name, cut for display.
    Q_PROPERTY(QString replaceName READ replaceName NOTIFY askingToReplaceChanged)
    Q_PROPERTY(QString replaceFolderName READ replaceFolderName NOTIFY askingToReplaceChanged)
    /// The taken name is a link: replacing it writes the file it leads to.
    Q_PROPERTY(bool replaceIsLink READ replaceIsLink NOTIFY askingToReplaceChanged)
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY defaultSuffixChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        IsFolderRole,
    };
    Q_ENUM(Role)

    explicit FileChooserModel(QObject *parent = nullptr);

    [[nodiscard]] const QString &folder() const { return m_folder; }
    [[nodiscard]] QString folderName() const;
    [[nodiscard]] bool canGoUp() const;
    [[nodiscard]] QString filterText() const;
    [[nodiscard]] int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    [[nodiscard]] bool canOpen() const { return m_current >= 0 && m_current < m_entries.size(); }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isSaving() const { return m_saving; }
    void setSaving(bool saving);
    [[nodiscard]] const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &name);
    [[nodiscard]] bool isAskingToReplace() const { return !m_replacing.isEmpty(); }
    [[nodiscard]] QString replaceName() const;
    [[nodiscard]] QString replaceFolderName() const;
    [[nodiscard]] bool replaceIsLink() const { return m_replacingLink; }

    /// Added to a typed name that has no extension of its own ("json").
    [[nodiscard]] const QString &defaultSuffix() const { return m_defaultSuffix; }
    void setDefaultSuffix(const QString &suffix);

    /// Where a typed `name` saves, seen from `folder`: a path of its own (or
    /// one starting "~/" for the home folder) as it says, a bare name inside
    /// `folder`, with `suffix` added when the name has no extension; empty
    /// when nothing was typed.
    [[nodiscard]] static QString savePath(const QString &folder, const QString &name, const QString &suffix = {});

    /// The files offered: `name` with its glob `patterns` ("*.m4a") and the
    /// media types of files it offers, judged by name ("audio/*": every file
    /// whose type is or comes from an audio type); every file when there are
    /// neither.
    Q_INVOKABLE void setFilter(const QString &name, const QStringList &patterns, const QStringList &mimeTypes = {});
    /// Shows `folder` (a local path or file URL); the first entry becomes current.
    Q_INVOKABLE void openFolder(const QString &folder);
    Q_INVOKABLE void goUp();
    /// Opens the current entry: a folder is entered, a file is `chosen`.
    Q_INVOKABLE void openCurrent();
    /// Makes `row` current and opens it (a double click, Return on a row).
    Q_INVOKABLE void open(int row);
    /// Saves to `fileName`: a folder is entered, a free name is `chosen`, a
    /// taken one asks first.
    Q_INVOKABLE void save();
    /// The user agreed: the taken name is `chosen`.
    Q_INVOKABLE void replace();
    /// The user declined (or the dialog closed): nothing is chosen, and a
    /// save still looking at the disk is dropped.
    Q_INVOKABLE void keep();

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void folderChanged();
    void filterChanged();
    void currentIndexChanged();
    void isLoadingChanged();
    void countChanged();
    void savingChanged();
    void fileNameChanged();
    void askingToReplaceChanged();
    void defaultSuffixChanged();
    /// The user chose `file` (a local file URL).
    void chosen(const QUrl &file);

private:
    struct Entry
    {
        QString name;
        bool isFolder = false;
    };
    QCoro::Task<> load(QString folder);
    QCoro::Task<> saveTo(QString typed, QString path);
    void setReplacing(const QString &path, bool link);
    void setLoading(bool loading);

    QString m_folder;
    QString m_askedFolder;
    QString m_filterName;
    QStringList m_patterns;
    QStringList m_mimeTypes;
    QList<Entry> m_entries;
    int m_current = -1;
    bool m_loading = false;
    quint64 m_generation = 0;
    bool m_saving = false;
    QString m_fileName;
    QString m_defaultSuffix;
    QString m_replacing;
    bool m_replacingLink = false;
    quint64 m_saveGeneration = 0;
};

} // namespace quillet
