#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace quillet {

class APIClient;

/// Imports whose recording exists on the service while its audio is still on
/// the way: one small record each, written before the upload starts and
/// removed when the import is settled. An import cut off by a kill leaves its
/// record, and the next launch finishes it from the original file, or, when
/// that is gone (or the user was told the import failed), deletes the empty
/// recording it made.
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
    };

    explicit ImportJournal(QString directory = defaultDirectory());
    /// "Quillet/Imports" in the user's data folder.
    [[nodiscard]] static QString defaultDirectory();

    /// Writes the record of an import whose recording was just made; the
    /// entry's key is set. False when it cannot be written.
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

    /// Settles what earlier runs left, one entry at a time: uploads the
    /// original file into its recording and asks for processing, or deletes
    /// the recording when the file is gone or the import was abandoned. An
    /// entry whose service call fails stays for the next time. Returns how
    /// many recordings received their audio. Never throws.
    static QCoro::Task<int> resumeAll(ImportJournal journal, APIClient &api);

private:
    [[nodiscard]] QString pathOf(const QString &key) const;

    QString m_directory;
};

} // namespace quillet
