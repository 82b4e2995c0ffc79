#pragma once

#include "core/BackupRecovery.h"
#include "live/LocalRecordingBackup.h"

#include <QPointer>
#include <QSet>
#include <QThreadPool>

namespace quillet {

class APIClient;

/// Finds the live backups left behind, keeps those the service still lacks
/// audio for, and recovers one on request: exported as WAV, uploaded into its
/// recording (or a new one), and processed. Main thread; the files are read
/// and deleted on a worker.
class LiveBackupRecovery : public BackupRecovery
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    /// A backup the banner offers; no recording id means a new recording is made.
    struct Item
    {
        LiveRecordingBackupManifest manifest;
        std::optional<QString> recordingId;
        /// The audio's length as the scan found it (`effectiveDuration`).
        double durationSeconds = 0;
    };

    explicit LiveBackupRecovery(APIClient *api, QObject *parent = nullptr);

    [[nodiscard]] QVariantList pending() const override;
    [[nodiscard]] QStringList recoveringIds() const override;
    [[nodiscard]] QString recoveryError() const override { return m_recoveryError; }
    [[nodiscard]] const QList<Item> &items() const { return m_pending; }

    /// Offers the backups of finished recordings more than 5 s shorter than
    /// the backup, of failed recordings and of recordings the service no
    /// longer knows; the others wait on disk for the next launch. Audio none
    /// of which reached the service is offered whatever its length, and the
    /// audio of a recording that ended without the service's "done" while
    /// the service still calls it "uploaded" is offered into that recording. A scan
    /// asked for while one runs makes that one go round again.
    QCoro::Task<void> scan() override;
    QCoro::Task<void> recover(QString id) override;
    /// Deletes one backup for good and drops it from `pending`. A recording
    /// this app made for audio of which none reached it goes too, while the
    /// service shows it still holds nothing; done once that is settled.
    QCoro::Task<void> discard(QString id);
    /// `discard`, not awaited.
    void dismiss(const QString &id) override;
    void clearError() override;

private:
    QCoro::Task<void> scanPass();
    /// Notes the recording made to recover `item` in its row and its manifest.
    QCoro::Task<void> keepCreatedRecording(Item item, QString recordingId);
    void removeItem(const QUuid &id);
    /// Deletes `recordingId` when the service shows it at "uploaded" with no audio.
    QCoro::Task<void> removeEmptyRecording(QString recordingId);

    QPointer<APIClient> m_api;
    QList<Item> m_pending;
    QSet<QUuid> m_recoveringIds;
    QString m_recoveryError;
    bool m_isScanning = false;
    bool m_scanAgain = false;
    // Rows recovered or dismissed since the running scan began.
    QSet<QUuid> m_settledDuringScan;
    // Reads and deletions of the backups on disk, one at a time and in the
    // order asked: a dismissed backup is gone before a later scan lists the folder.
    QThreadPool m_disk;
};

} // namespace quillet
