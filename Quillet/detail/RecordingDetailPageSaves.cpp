// The files the user saves: an export or the audio is fetched into the scratch
// folder, waits for the save dialog, and is moved where the user chose.

#include "detail/RecordingDetailPage.h"

#include "platform/SavedFiles.h"

#include <QStandardPaths>

namespace quillet {

using namespace std::chrono_literals;

namespace {

const QString savePanelFailed = QStringLiteral("Couldn't save the file");

} // namespace

// Claims kind, runs fetch and hands back the file. Null means that this kind is already under way,
// that the page has gone, or that the fetch failed and its toast was shown. On success kind stays
// claimed until saveTo releases it, so the same thing is not fetched again while its save waits.
QCoro::Task<std::shared_ptr<DownloadFile>> RecordingDetailPage::fetchToSave(
    QString kind, FileFetch fetch, QString failure)
{
    if (m_downloads.contains(kind))
        co_return std::shared_ptr<DownloadFile>();
    m_downloads.insert(kind);
    QPointer<RecordingDetailPage> self(this);
    std::shared_ptr<DownloadFile> file;
    if (APIClient *client = api()) {
        try {
            file = co_await fetch(*client);
        } catch (...) { }
    }
    // With the page gone there is no queue to take the file, so it is discarded here.
    if (!self) {
        DownloadFile::discard(std::move(file));
        co_return std::shared_ptr<DownloadFile>();
    }
    if (!file) {
        // Released before the toast is awaited, so a retry need not wait for it.
        m_downloads.remove(kind);
        co_await flashToast(failure, 2500ms);
        co_return std::shared_ptr<DownloadFile>();
    }
    co_return file;
}

QCoro::Task<void> RecordingDetailPage::exportRecording(QString format)
{
    // The format is part of the kind: a pdf and a docx export may run side by side, while a second
    // pdf is turned away.
    const QString kind = QStringLiteral("export:") + format;
    // Read before the await, so the suggested name is the title as it stood when the export was
    // asked for.
    const QString title = m_model && m_model->recording() ? m_model->recording()->title : QString();
    const QString recordingId = m_recordingId;
    // Named first: GCC 12 mishandles temporaries in a co_await expression.
    FileFetch fetch = [recordingId, format](APIClient &client) { return client.exportRecording(recordingId, format); };
    const QString failure = QStringLiteral("Couldn't export the recording");
    std::shared_ptr<DownloadFile> file = co_await fetchToSave(kind, std::move(fetch), failure);
    if (!file)
        co_return;
    // Filled member by member: GCC 12 miscompiles braced lists inside coroutines.
    PendingSave save;
    save.file = std::move(file);
    save.name = safeFileName(title, format);
    if (format == QLatin1String("pdf"))
        save.filters << QStringLiteral("PDF document (*.pdf)");
    else if (format == QLatin1String("docx"))
        save.filters << QStringLiteral("Word document (*.docx)");
    else
        save.filters << QStringLiteral("Text (*.%1 *.txt)").arg(format);
    save.kind = kind;
    queueSave(std::move(save));
}

QCoro::Task<void> RecordingDetailPage::downloadAudio()
{
    const QString kind = QStringLiteral("audio");
    // fetchToSave makes this check too, but only after the toast below: a second press would put
    // up "Preparing MP3…" again without starting anything.
    if (m_downloads.contains(kind))
        co_return;
    const QString title = m_model && m_model->recording() ? m_model->recording()->title : QString();
    const QString recordingId = m_recordingId;
    setToast(QStringLiteral("Preparing MP3…"));
    FileFetch fetch = [recordingId](APIClient &client) { return client.downloadRecordingAudio(recordingId); };
    const QString failure = QStringLiteral("Couldn't download the audio");
    std::shared_ptr<DownloadFile> file = co_await fetchToSave(kind, std::move(fetch), failure);
    if (!file)
        co_return;
    setToast({});
    PendingSave save;
    save.file = std::move(file);
    save.name = safeFileName(title, QStringLiteral("mp3"));
    save.filters << QStringLiteral("MP3 audio (*.mp3)");
    save.kind = kind;
    queueSave(std::move(save));
}

QString RecordingDetailPage::safeFileName(const QString &title, const QString &extension)
{
    return platform::safeFileName(title, QStringLiteral("Recording"), extension);
}

void RecordingDetailPage::queueSave(PendingSave save)
{
    m_pendingSaves.append(std::move(save));
    // Only an entry that finds the queue empty asks for a dialog. Later ones wait behind it, and
    // saveTo asks for each when its turn comes.
    if (m_pendingSaves.size() == 1) {
        Q_EMIT pendingSaveChanged();
        Q_EMIT saveRequested();
    }
}

QString RecordingDetailPage::pendingSaveName() const
{
    return m_pendingSaves.isEmpty() ? QString() : m_pendingSaves.first().name;
}

QStringList RecordingDetailPage::pendingSaveFilters() const
{
    return m_pendingSaves.isEmpty() ? QStringList() : m_pendingSaves.first().filters;
}

QCoro::Task<void> RecordingDetailPage::saveTo(QUrl url)
{
    // A second answer while the first is moved (a double accept) is not one for the next file.
    if (m_pendingSaves.isEmpty() || m_writingSave)
        co_return;
    // An empty url is a cancelled dialog: the move is skipped and the entry just leaves the queue.
    if (!url.isEmpty()) {
        QPointer<RecordingDetailPage> self(this);
        m_writingSave = true;
        // The entry stays at the front during the move: queueSave only appends and m_writingSave
        // keeps a second saveTo out, so takeFirst below removes the very entry that was moved.
        const auto failure = co_await DownloadFile::moveTo(m_pendingSaves.first().file, url.toLocalFile(), m_fileMover);
        if (!self)
            co_return;
        m_writingSave = false;
        if (failure) {
            qCWarning(lcRecordingPage) << "saving a file failed:" << *failure;
            // Not awaited, so the next file's dialog does not have to wait for this message to
            // end.
            later(this, &RecordingDetailPage::flashToast, savePanelFailed, 2500ms);
        }
    }
    // Not moved (cancelled or failed): removed.
    PendingSave done = m_pendingSaves.takeFirst();
    // From here on the same kind can be fetched again.
    m_downloads.remove(done.kind);
    DownloadFile::discard(std::move(done.file));
    Q_EMIT pendingSaveChanged();
    if (!m_pendingSaves.isEmpty())
        Q_EMIT saveRequested();
}

QUrl RecordingDetailPage::defaultSaveFolder()
{
    return QUrl::fromLocalFile(platform::saveFolder(QStandardPaths::DownloadLocation));
}

} // namespace quillet
