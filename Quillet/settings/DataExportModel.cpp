/*
 * Fetches the account's data export as a file held by the model, asks for a place to save it and
 * moves it there. A run goes from exportData through saveLocationRequested to save or cancelSave,
 * and m_isExporting stays true throughout, so no second run starts while the first waits for a
 * place. finish closes a run and drops a file still held. m_session tells an answer that arrives
 * after a sign-out from a current one.
 */
#include "settings/DataExportModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "platform/SavedFiles.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QDir>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcDataExport, "com.quillet.macos.dataExport")

namespace quillet {

DataExportModel::DataExportModel(AppState *appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
{
    // The export belongs to the account that asked for it: signing out ends
    // it, drops an answer still on the way and removes one waiting to be saved.
    if (appState) {
        connect(appState, &AppState::authStateChanged, this, [this] {
            if (m_appState && !m_appState->isSignedIn() && m_isExporting) {
                // A running exportData compares this number with the one it started under: started
                // at 4 and answered at 5, it discards its file.
                ++m_session;
                finish({});
            }
        });
    }
}

DataExportModel::~DataExportModel()
{
    // A model destroyed before a place was chosen takes its unsaved export with it.
    DownloadFile::discard(std::move(m_pending));
}

QUrl DataExportModel::proposedFile()
{
    return QUrl::fromLocalFile(
        QDir(platform::saveFolder(QStandardPaths::DocumentsLocation)).filePath(proposedFileName()));
}

QCoro::Task<void> DataExportModel::exportData()
{
    if (!m_appState || m_isExporting)
        co_return;
    QPointer<DataExportModel> self(this);
    const quint64 session = m_session;
    setExporting(true);
    setError({});
    std::shared_ptr<DownloadFile> file;
    try {
        file = co_await m_appState->api().exportAccountData();
    } catch (const std::exception &) {
        qCInfo(lcDataExport) << "fetching the export failed";
    }
    if (!self || m_session != session) {
        // After a sign-out finish has already run, and after the model's destruction no member may
        // be touched, so only the file is left to drop.
        DownloadFile::discard(std::move(file));
        co_return;
    }
    if (!file) {
        finish(failedText);
        co_return;
    }
    // Stored before the signals, because a slot may call saveTo at once and save looks for the
    // file here. The run stays open until finish.
    m_pending = std::move(file);
    Q_EMIT saveLocationRequested(proposedFileName());
    if (m_appState)
        Q_EMIT m_appState->dataExportReadyToSave(this);
}

void DataExportModel::exportDataLater()
{
    QCoro::connect(exportData(), this, [] {});
}

QCoro::Task<void> DataExportModel::save(QUrl file)
{
    if (!m_pending)
        co_return;
    // An empty address ends the run like a cancel, without an error text; an address that isn't a
    // local file is a failure.
    if (file.isEmpty()) {
        finish({});
        co_return;
    }
    if (!file.isLocalFile() || file.toLocalFile().isEmpty()) {
        finish(failedText);
        co_return;
    }
    // Taken out at once: a second answer while this one is moved finds nothing to save.
    std::shared_ptr<DownloadFile> pending = std::move(m_pending);
    QPointer<DataExportModel> self(this);
    // Moved whole or not at all: a failed move leaves no half export and an earlier file intact.
    const auto failure = co_await DownloadFile::moveTo(pending, file.toLocalFile(), m_fileMover);
    DownloadFile::discard(std::move(pending));
    if (!self)
        co_return;
    if (failure)
        qCInfo(lcDataExport) << "writing the export failed:" << *failure;
    finish(failure ? failedText : QString());
}

void DataExportModel::saveTo(const QUrl &file)
{
    QCoro::connect(save(file), this, [] {});
}

void DataExportModel::cancelSave()
{
    if (m_pending)
        finish({});
}

void DataExportModel::outliveScreen()
{
    // An idle model keeps its parent, since no end of a run would follow to delete it.
    if (!m_isExporting)
        return;
    // The screen as parent would destroy the model along with its export, so it moves to the
    // application state, or to the application object when that is gone. From then on it deletes
    // itself when the run ends.
    setParent(m_appState ? static_cast<QObject *>(m_appState.data()) : QCoreApplication::instance());
    connect(this, &DataExportModel::isExportingChanged, this, [this] {
        if (!m_isExporting)
            deleteLater();
    });
}

void DataExportModel::finish(const QString &error)
{
    DownloadFile::discard(std::move(m_pending));
    // Set before the flag, so a listener on isExportingChanged already reads the final error text.
    setError(error);
    setExporting(false);
}

void DataExportModel::setExporting(bool exporting)
{
    if (m_isExporting == exporting)
        return;
    m_isExporting = exporting;
    Q_EMIT isExportingChanged();
}

void DataExportModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace quillet
