#pragma once

#include "quilletkit/WireVocabulary.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace quilletkit::json {
class Object;
}

namespace quillet {

/// The record kept beside a recorded audio file until the service holds its
/// audio: what the recording is called, how long it is, and how its retries went.
struct PendingUpload
{
    /// Bare file name of the audio in the recordings folder ("<UUID>.m4a").
    QString audioFilename;
    /// The service's recording once it was created, so no retry creates a second one.
    std::optional<QString> recordingID;
    QString title;
    /// Wire string of the use case ("general").
    QString useCaseRaw;
    double durationSeconds = 0;
    QDateTime createdAt;
    /// Failed retries so far; none means none.
    std::optional<qint64> attemptCount;
    std::optional<QDateTime> lastAttemptAt;

    /// Throws quilletkit::json::DecodeError when a required member is absent or
    /// any member has the wrong type.
    static PendingUpload fromJson(const quilletkit::json::Object &o);
    /// The record file's bytes: compact JSON, members in declaration order,
    /// absent optionals left out, dates as seconds since 2001-01-01 UTC.
    [[nodiscard]] QByteArray encode() const;

    bool operator==(const PendingUpload &) const = default;
};

/// The title a recording gets when nobody named it: "<use case> — Mar 4, 9:07 AM".
[[nodiscard]] QString defaultRecordingTitle(quilletkit::UseCaseType useCase, const QDateTime &startedAt);

/// The recordings folder and the records beside its audio files. Every
/// operation is synchronous and reports failures only through its result;
/// names read from a record never reach outside the folder.
class PendingUploadStore
{
public:
    /// A store over `directory`, created on first use.
    explicit PendingUploadStore(QString directory);
    /// "<generic data>/Quillet/Recordings".
    [[nodiscard]] static QString defaultDirectory();

    /// The folder; created (with its parents) the first time it is asked for.
    [[nodiscard]] QString directory() const;
    /// Path of a bare name inside the folder; empty for anything that is not a bare name.
    [[nodiscard]] QString pathOf(const QString &name) const;
    /// "<base>.json" beside an audio file path.
    [[nodiscard]] static QString recordPathFor(const QString &audioPath);
    /// True for a plain file name: no separator, not "." or "..", no NUL, not hidden.
    [[nodiscard]] static bool isBareName(const QString &name);

    /// Writes the record of `upload.audioFilename` atomically; false when it
    /// could not (or the name is not a bare "….m4a" name).
    bool save(const PendingUpload &upload) const;
    /// Deletes an audio file, then the record beside it; missing files are fine.
    void removeAudio(const QString &audioPath) const;
    /// `removeAudio` for a bare name in the folder; other names are refused.
    void removeNamed(const QString &audioFilename) const;
    /// The record of one audio file in the folder; none when missing or unreadable.
    [[nodiscard]] std::optional<PendingUpload> load(const QString &audioFilename) const;
    /// Every readable record of an ".m4a" in the folder, oldest first (ties in
    /// listing order). An audio file without a readable record, or whose record
    /// names another file, is left alone (for the queue to adopt).
    [[nodiscard]] QList<PendingUpload> loadAll() const;

    /// The bare names among `names` whose audio lies in the folder.
    [[nodiscard]] QSet<QString> withAudio(const QStringList &names) const;

    /// `save`, `removeNamed`, `load`, `loadAll` and `withAudio` on a worker,
    /// for callers on the interface thread; each is done, on disk, when its
    /// task ends.
    QCoro::Task<bool> saveApart(PendingUpload upload) const;
    QCoro::Task<> removeNamedApart(QString audioFilename) const;
    [[nodiscard]] QCoro::Task<std::optional<PendingUpload>> loadApart(QString audioFilename) const;
    [[nodiscard]] QCoro::Task<QList<PendingUpload>> loadAllApart() const;
    [[nodiscard]] QCoro::Task<QSet<QString>> withAudioApart(QStringList names) const;

private:
    QString m_directory;
    mutable bool m_created = false;
};

} // namespace quillet
