#pragma once

#include "service/DownloadFile.h"
#include "platform/SavedFiles.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>

namespace quillet {

class AppState;

/// "Export all my data": fetches the account's export from the service into
/// the scratch folder and moves it, byte for byte, where the user chooses. The
/// export runs from the request until the save dialog is answered.
class DataExportModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    /// Text of the last failure; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString proposedFileName READ proposedFileName CONSTANT)
    /// Where the save dialog starts: the proposed name in the user's documents folder.
    Q_PROPERTY(QUrl proposedFile READ proposedFile CONSTANT)
public:
    static inline const QString failedText = QStringLiteral("Couldn't export your data. Please try again.");

    explicit DataExportModel(AppState *appState, QObject *parent = nullptr);
    ~DataExportModel() override;

    [[nodiscard]] bool isExporting() const { return m_isExporting; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] static QString proposedFileName() { return QStringLiteral("quillet-export.json"); }
    [[nodiscard]] static QUrl proposedFile();

    /// Fetches the export, then asks for a place through `saveLocationRequested`.
    QCoro::Task<void> exportData();
    Q_INVOKABLE void exportDataLater();
    /// The chosen file (a local file address); the export is moved there,
    /// whole or not at all, off the interface thread. It runs until the file
    /// is in place.
    QCoro::Task<void> save(QUrl file);
    Q_INVOKABLE void saveTo(const QUrl &file);
    /// The save dialog was cancelled: nothing is written, and the fetched export is removed.
    Q_INVOKABLE void cancelSave();
    /// The screen that owns this export is going away: a running export goes
    /// on to its end, save dialog included, and then deletes itself.
    void outliveScreen();
    /// What moves the export into place; none: the usual move.
    void setFileMover(platform::FileMover mover) { m_fileMover = std::move(mover); }

Q_SIGNALS:
    void isExportingChanged();
    void errorChanged();
    /// The export arrived; the main window (told through the application
    /// state) asks the user where to save it and answers with saveTo() or cancelSave().
    void saveLocationRequested(const QString &proposedFileName);

private:
    void finish(const QString &error);
    void setExporting(bool exporting);
    void setError(const QString &error);

    QPointer<AppState> m_appState;
    /// Counts sign-outs that ended an export, so an answer of before is dropped.
    quint64 m_session = 0;
    bool m_isExporting = false;
    QString m_error;
    std::shared_ptr<DownloadFile> m_pending;
    platform::FileMover m_fileMover;
};

} // namespace quillet
