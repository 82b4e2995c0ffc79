#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <QCoro/QCoroTask>

namespace quillet {

class APIClient;

/// Imports whose recording exists on the service while its audio is still on
/// the way: one small record each, written before the upload starts and
/// removed when the import is settled. An import cut off by a kill leaves its
/// record, and the account that made it finishes it at its next launch from
/// the original file, or, when that is gone (or the user was told the import
/// failed), deletes the empty recording it made.
class ImportJournal
{
public:
    struct Entry
    {
        QString key; ///< the record's own name in the folder, never from outside
        QString recordingId;
        QString sourcePath; ///< the user's file, read where it lies
        double durationSeconds = 0;
        /// Its recording only needs deleting.
        bool abandoned = false;
        /// The id of the user whose import it is; empty in records written
        /// before records named it.
        QString account;
        /// The file as it was when the import began; a file whose size or
        /// modification time differ is no longer the one imported. Absent
        /// in records written before records named them.
        std::optional<qint64> sourceSize;
        std::optional<qint64> sourceModifiedMs; ///< milliseconds since 1970 UTC
        /// The audio is on the service: only processing is left to ask for.
        bool uploaded = false;

        /// Whether the file at `sourcePath` is still the one imported (false
        /// when the record does not say which one that was).
        [[nodiscard]] bool sourceUnchanged() const;
    };

    explicit ImportJournal(QString directory = defaultDirectory());
    /// "Quillet/Imports" in the user's data folder.
    [[nodiscard]] static QString defaultDirectory();

    /// Writes the record of an import whose recording was just made (the
    /// entry's key is set), or rewrites the record of a keyed entry. False
    /// when it cannot be written.
    bool begin(Entry &entry) const;
    /// The import is settled: its record goes.
    void finish(const QString &key) const;
    /// Every readable record; unreadable ones are left alone.
    [[nodiscard]] QList<Entry> loadAll() const;

    /// The same steps on a worker, for callers on the interface thread; each
    /// is on disk when its task ends. `beginApart` gives the entry with its
    /// key set, also when the record could not be written (that is logged).
    [[nodiscard]] QCoro::Task<Entry> beginApart(Entry entry) const;
    QCoro::Task<> finishApart(QString key) const;
    [[nodiscard]] QCoro::Task<QList<Entry>> loadAllApart() const;

    /// Settles what `account`'s earlier runs left, one entry at a time: uploads
    /// the original file into its recording and asks for processing (only the
    /// latter when the audio went up already), or deletes the recording when
    /// the file is gone or the import was abandoned. A file that changed since
    /// is not uploaded and its recording is left as it is; so is every entry
    /// that does not say whose it is or which file it took. Another account's
    /// entries stay for that account; a record naming no recording goes. An
    /// entry whose service call fails stays for the next time, also when only
    /// processing was refused (its audio is not sent again). Returns how
    /// many recordings received their audio or were sent to processing.
    /// Never throws.
    static QCoro::Task<int> resumeAll(ImportJournal journal, APIClient &api, QString account);

private:
    [[nodiscard]] QString pathOf(const QString &key) const;

    QString m_directory;
};

} // namespace quillet
