#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

class QFile;

namespace quillet {

class BackupWriter;

/// The JSON manifest beside a live backup's PCM file. Keys are the field
/// names; `createdAt` is seconds since 2001-01-01 00:00:00 UTC.
struct LiveRecordingBackupManifest
{
    QUuid id;
    std::optional<QString> recordingId;
    QString title;
    QString useCaseType;
    double sampleRate = 16000;
    int channels = 1;
    double createdAt = 0;
    double durationSeconds = 0;
    bool finalized = false;
    /// None of the audio reached the service (no socket of the recording
    /// ever opened): the recovery offers it whatever its length. Written
    /// only when true, so other manifests read as before.
    bool unsent = false;
    /// The service has not confirmed with its "done" that it holds the
    /// audio: written with the manifest at creation, so that it outlasts a
    /// kill, and taken off when the "done" comes. Written only when true;
    /// manifests of earlier builds read as confirmed.
    bool unconfirmed = false;

    bool operator==(const LiveRecordingBackupManifest &) const = default;

    /// The audio formats a backup may claim: what recording writes, with room to spare.
    static constexpr double minSampleRate = 8000;
    static constexpr double maxSampleRate = 192000;
    /// Why audio in this format cannot be read back (a damaged or foreign
    /// manifest: channels other than 1 or 2, a rate outside 8,000–192,000 Hz), or none.
    [[nodiscard]] std::optional<QString> audioProblem() const;

    [[nodiscard]] QByteArray toJson() const;
    /// None unless every key but "recordingId", "unsent" and "unconfirmed" is present with its JSON type
    /// and the audio format is one we write (a refused format is logged).
    static std::optional<LiveRecordingBackupManifest> fromJson(const QByteArray &json);
    /// Seconds since 2001-01-01 00:00:00 UTC.
    static double referenceSeconds(const QDateTime &when);
};

/// "<use case label> · h:mm AP" at `when`: the title of a live recording
/// nobody named; a use case not known reads as "general".
[[nodiscard]] QString liveRecordingTitle(const QString &useCaseWire, const QDateTime &when);

/// One live recording's local copy: a raw PCM file that grows while the
/// recording streams and a manifest, both named by a UUID, in `directory()`.
/// One writer thread owns the files; `append` is for the audio thread: it
/// copies into a ring laid out at creation and never waits for the disk.
/// Audio that does not reach the file (a full or failing disk, or one too
/// slow for the ring) is a gap that `gapReason` tells of.
class LocalRecordingBackup
{
public:
    /// None when the PCM file cannot be created or opened.
    static std::shared_ptr<LocalRecordingBackup> create(std::optional<QString> recordingId, QString title,
        QString useCaseType, double sampleRate = 16000, int channels = 1);
    ~LocalRecordingBackup();

    /// Queues a block; a block that finds the ring full (the disk is behind)
    /// is left out whole and counted in `droppedBytes`.
    void append(const char *data, qint64 size);
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }
    /// Closes the PCM file and rewrites the manifest as finalized with
    /// `durationSeconds`; `unsent` marks audio none of which reached the service.
    void finalize(double durationSeconds, bool unsent = false);
    /// The service's "done" confirmed that it holds the audio: the manifest
    /// is written again without the `unconfirmed` mark of its creation.
    void confirm();
    /// Removes both files; nothing is written afterwards.
    void discard();
    /// Blocks until the writes queued so far are done.
    void waitForWrites();
    /// Blocks at most `bound` for them; whether they are done.
    bool waitForWrites(std::chrono::milliseconds bound);
    /// Bytes of audio left out because the ring was full.
    [[nodiscard]] qint64 droppedBytes() const;
    /// Why audio is missing from the PCM file, as the user reads it ("the
    /// disk is full"), or none while every block reached it. A failed write
    /// leaves the file at whole samples; later blocks are still written
    /// when the disk takes them again. Thread-safe.
    [[nodiscard]] std::optional<QString> gapReason() const;

    /// The manifest as written at creation; never changes.
    [[nodiscard]] const LiveRecordingBackupManifest &manifestSnapshot() const { return m_snapshot; }
    [[nodiscard]] QString pcmPath() const;

    /// "<data>/Quillet/LiveBackups", created on demand.
    [[nodiscard]] static QString directory();
    [[nodiscard]] static QString pcmPath(const QUuid &id);
    [[nodiscard]] static QString manifestPath(const QUuid &id);
    /// Manifests with audio, newest first; deletes backups whose PCM file is
    /// missing or empty, unless this process still writes them. A backup
    /// whose manifest cannot be read is listed from its audio alone: 16 kHz
    /// mono, no recording id, a title of the time it began.
    [[nodiscard]] static QList<LiveRecordingBackupManifest> listAll();
    /// The finalized duration, else the PCM file's size at 2 bytes a sample.
    [[nodiscard]] static double effectiveDuration(const LiveRecordingBackupManifest &manifest);
    /// Writes a listed backup's manifest anew (atomically); false when it could not.
    static bool rewriteManifest(const LiveRecordingBackupManifest &manifest);
    /// Removes a backup's two files; errors ignored.
    static void remove(const QUuid &id);
    /// Whether this process holds the backup open: a live recording of this
    /// run still writes or judges it, so it is nobody's to recover.
    [[nodiscard]] static bool isInUse(const QUuid &id);
    /// Makes each write of a backup's audio (to its PCM file, or to a WAV
    /// export) take `delay` longer, as a slow disk does; for tests. Zero (the
    /// default) turns it off.
    static void setDiskDelay(std::chrono::milliseconds delay);
    /// Makes each look-up of the backups on disk (a manifest read, an audio
    /// file sized or made, a backup removed) take `delay` longer, as a slow disk
    /// does; for tests. Zero (the default) turns it off.
    static void setLookupDelay(std::chrono::milliseconds delay);
    /// Writes the backup as a 16-bit PCM WAV file at `destination`, replacing it.
    static bool exportWAV(const LiveRecordingBackupManifest &manifest, const QString &destination);
    /// The 44-byte RIFF header of a PCM WAV file.
    [[nodiscard]] static QByteArray wavHeader(qint64 dataLength, qint64 sampleRate, qint64 channels, qint64 bits);

private:
    struct Files;
    struct Gap;
    LocalRecordingBackup(LiveRecordingBackupManifest manifest, std::unique_ptr<QFile> handle);

    LiveRecordingBackupManifest m_snapshot;
    std::shared_ptr<Files> m_files; // touched only on the writer's thread after creation
    std::shared_ptr<Gap> m_gap;
    std::unique_ptr<BackupWriter> m_writer;
};

} // namespace quillet
