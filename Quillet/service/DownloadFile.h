#pragma once

#include "platform/SavedFiles.h"

#include <QString>

#include <QCoroTask>

#include <atomic>
#include <memory>
#include <optional>

namespace quillet {

/// A file the service sends for the user to keep (an export, the audio, the
/// account's data) on its way to where the user puts it. Its body goes, as it
/// arrives, into a private temporary file (created exclusively, mode 0600) in
/// the app's scratch folder, written as it arrives on a thread of the
/// transfer's own (HttpTransfer), so memory stays bounded whatever the
/// service announces or sends. moveTo()
/// puts it in place once the user has chosen where; a file not moved is
/// removed when its last owner lets go of it (through discard(), off the
/// interface thread).
class DownloadFile : public std::enable_shared_from_this<DownloadFile>
{
public:
    /// A new empty file in the scratch folder, made on a worker thread; none
    /// when it cannot be made.
    static QCoro::Task<std::shared_ptr<DownloadFile>> create();
    ~DownloadFile();
    DownloadFile(const DownloadFile &) = delete;
    DownloadFile &operator=(const DownloadFile &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }
    /// Bytes written so far.
    [[nodiscard]] qint64 size() const { return m_size.load(); }

    /// Appends `size` bytes at `data`, on the thread the file is written
    /// from (never the interface thread); the reason on failure.
    std::optional<QString> append(const char *data, qsizetype size);

    /// Puts the finished file at `destination` with `mover`
    /// (platform::moveFileIntoPlace when empty), on a worker thread. Once it
    /// is there it is no longer this object's to remove. The reason on failure.
    static QCoro::Task<std::optional<QString>> moveTo(
        std::shared_ptr<DownloadFile> file, QString destination, platform::FileMover mover = {});
    /// Lets go of `file`; whoever lets go last removes it, here on a worker thread.
    static void discard(std::shared_ptr<DownloadFile> file);

private:
    DownloadFile() = default;
    void close();

    QString m_path;
    int m_fd = -1;
    std::atomic<qint64> m_size {0};
    bool m_moved = false;
};

} // namespace quillet
