#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace quillet {

/// Live-recording backups left behind, as the recovery banner and the launch
/// sequence see them. The live-transcription subsystem provides the real one;
/// a screen made without it gets `NoBackupRecovery`, which has nothing pending.
class BackupRecovery : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application")
    /// Backups waiting for the user, in scan order: maps with "id" and "title".
    Q_PROPERTY(QVariantList pending READ pending NOTIFY changed)
    /// Ids of the backups whose recovery is running.
    Q_PROPERTY(QStringList recoveringIds READ recoveringIds NOTIFY changed)
    /// Message of the last failed recovery; empty when none.
    Q_PROPERTY(QString recoveryError READ recoveryError NOTIFY changed)
public:
    using QObject::QObject;
    ~BackupRecovery() override = default;

    [[nodiscard]] virtual QVariantList pending() const = 0;
    [[nodiscard]] virtual QStringList recoveringIds() const = 0;
    [[nodiscard]] virtual QString recoveryError() const = 0;

    /// Lists the backups on disk and publishes those offered for recovery.
    virtual QCoro::Task<void> scan() = 0;
    /// Uploads one backup; on failure sets `recoveryError` and keeps it.
    virtual QCoro::Task<void> recover(QString id) = 0;
    /// Deletes one backup for good and drops it from `pending`.
    Q_INVOKABLE virtual void dismiss(const QString &id) = 0;
    Q_INVOKABLE virtual void clearError() = 0;

    /// Fire-and-forget form of `recover` for QML.
    Q_INVOKABLE void recoverLater(const QString &id);

Q_SIGNALS:
    void changed();
    /// A backup's audio went up into its recording: lists of recordings are out of date.
    void recordingRecovered();
    /// A recording made for a backup's audio, none of which reached it, was
    /// deleted with the backup: lists of recordings are out of date.
    void recordingRemoved();
};

/// Stands in until backup recovery exists: nothing pending, scans do nothing.
class NoBackupRecovery : public BackupRecovery
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using BackupRecovery::BackupRecovery;
    [[nodiscard]] QVariantList pending() const override { return {}; }
    [[nodiscard]] QStringList recoveringIds() const override { return {}; }
    [[nodiscard]] QString recoveryError() const override { return {}; }
    QCoro::Task<void> scan() override { co_return; }
    QCoro::Task<void> recover(QString) override { co_return; }
    void dismiss(const QString &) override { }
    void clearError() override { }
};

} // namespace quillet
