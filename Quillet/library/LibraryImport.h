#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include <QCoroTask>

#include "platform/FileChooser.h"

namespace quillet {

class LibraryModel;

/// Imports audio and video files into the library: the file chooser (the
/// desktop's, else the app's own dialog), drops, the imports running, the
/// failures to tell, and the journal that lets the next launch
/// settle an import a kill cut short. A finished import reloads the list.
class LibraryImport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryScreen")
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(QString importError READ importError WRITE setImportError NOTIFY importErrorChanged)
    /// The app's own file dialog is up: the desktop has no file chooser.
    Q_PROPERTY(bool showFileImporter READ showFileImporter WRITE setShowFileImporter NOTIFY showFileImporterChanged)
    /// "Import audio file": the header button's name and the dialog's title.
    Q_PROPERTY(QString importTitle READ importTitle CONSTANT)
    /// The file dialog's one filter: its name and the media types it offers
    /// (every file whose type is audio; video files are not offered).
    Q_PROPERTY(QString importFilterName READ importFilterName CONSTANT)
    Q_PROPERTY(QStringList importMediaTypes READ importMediaTypes CONSTANT)
    /// Where the import dialog opens: the downloads folder, else home. Looked
    /// up on a worker as the screen is made (a folder on a slow or gone share
    /// would hold the interface); home until then.
    Q_PROPERTY(QUrl importFolder READ importFolder NOTIFY importFolderChanged)
public:
    /// Answers the folder the import dialog opens at; run on a worker.
    using FolderLookup = std::function<QString()>;
    /// `lookUpFolder` replaces the look for the downloads folder (tests).
    explicit LibraryImport(LibraryModel &list, QObject *parent = nullptr, FolderLookup lookUpFolder = {});
    ~LibraryImport() override;

    [[nodiscard]] bool isImporting() const { return m_importing; }
    [[nodiscard]] const QString &importError() const { return m_importError; }
    void setImportError(const QString &message);
    [[nodiscard]] bool showFileImporter() const { return m_showFileImporter; }
    void setShowFileImporter(bool show);
    [[nodiscard]] static QString importTitle();
    [[nodiscard]] static QString importFilterName();
    [[nodiscard]] static QStringList importMediaTypes();
    /// The chooser asked for a file to import; the desktop's unless given (tests).
    void setFileChooser(FileChooser *chooser);

    /// Creates a recording from a local file, uploads it and starts processing.
    QCoro::Task<> importFile(QUrl url);
    Q_INVOKABLE void importUrl(const QUrl &url);
    /// Whether a drop of `urls` would import anything: a local regular file first.
    Q_INVOKABLE bool acceptsDrop(const QList<QUrl> &urls) const;
    /// Imports the first dropped item when it is a local regular file.
    Q_INVOKABLE bool importDropped(const QList<QUrl> &urls);
    /// Asks the desktop's file chooser for a file to import, or shows the
    /// app's own dialog where there is none. Does nothing while either is up.
    Q_INVOKABLE void chooseFileToImport();
    [[nodiscard]] const QUrl &importFolder() const { return m_importFolder; }

Q_SIGNALS:
    void isImportingChanged();
    void importErrorChanged();
    void showFileImporterChanged();
    void importFolderChanged();
    /// A file was imported: other views of the library should reload too.
    void libraryChanged();

private:
    void setImporting(bool importing);
    QCoro::Task<> lookUpImportFolder(FolderLookup lookUp);

    LibraryModel &m_list;
    /// One flag for every import: each sets it as it starts, and the first to end clears it.
    bool m_importing = false;
    QString m_importError;
    bool m_showFileImporter = false;
    QPointer<FileChooser> m_fileChooser;
    QUrl m_importFolder;
};

} // namespace quillet
