#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace quillet::platform {

class AudioDecoder;
class MediaModule;
class TempoModule;

/// Finds and loads the `quillet_media` module (the code that needs FFmpeg) the
/// first time media work happens, so start-up does not pay for those libraries.
class MediaLibrary
{
public:
    /// The module, loaded on the first call from `searchPaths()`; null with a
    /// user-facing message when it is missing or does not match this build.
    /// It stays loaded for the rest of the process. Thread-safe; once loaded
    /// it returns without locking.
    [[nodiscard]] static const MediaModule *module(QString *error = nullptr);
    /// The module, loaded if need be, kept loaded while the returned pointer
    /// or a copy of it lives; once no hold is left and `module()` was never
    /// called, it is unloaded by the thread that lets the last hold go, so let
    /// it go off the interface thread. Null with a message as `module()`.
    [[nodiscard]] static std::shared_ptr<const MediaModule> hold(QString *error = nullptr);

    /// Where the module is looked for, in order: $QUILLET_MEDIA_MODULE alone when
    /// set, else beside the executable, in ../lib/quillet, and in the build tree.
    [[nodiscard]] static QStringList searchPaths();

    /// Loads the first of `candidates` that exists and checks its interface
    /// version; null with a user-facing message otherwise. The library stays loaded.
    [[nodiscard]] static const MediaModule *loadFrom(const QStringList &candidates, QString *error);

    /// Length in seconds of the media file at `path`; 0 when it cannot be read
    /// or the module is unavailable. Blocks on the disk.
    [[nodiscard]] static double probeDurationSeconds(const QString &path);
    /// Rewrites a recording whose writer died as a plain file in place; false
    /// with a message when it cannot be read or the module is unavailable.
    [[nodiscard]] static bool finishInterruptedRecording(const QString &path, QString *error);
    /// Opens `url` for decoding, with the tempo module loaded only when a
    /// speed other than 1 is asked for; null with a message on failure.
    /// Blocks on the disk or network until done or `cancel` is set. The
    /// decoder holds the modules it uses (see `hold()`) until it is destroyed.
    [[nodiscard]] static std::unique_ptr<AudioDecoder> openAudioDecoder(
        const QString &url, const std::atomic<bool> *cancel, QString *error);
};

/// Finds and loads the `quillet_tempo` module (playback at other speeds, which
/// needs libavfilter) the first time a decoder is asked for another speed.
/// Installed and looked for like the media module.
class TempoLibrary
{
public:
    /// The module, loaded on the first call from `searchPaths()`; null with a
    /// user-facing message when it is missing or does not match this build.
    /// It stays loaded for the rest of the process. Thread-safe; once loaded
    /// it returns without locking.
    [[nodiscard]] static const TempoModule *module(QString *error = nullptr);
    /// The module kept loaded while the returned pointer lives, as `MediaLibrary::hold()`.
    [[nodiscard]] static std::shared_ptr<const TempoModule> hold(QString *error = nullptr);

    /// Where the module is looked for, in order: $QUILLET_TEMPO_MODULE alone when
    /// set, else beside the executable, in ../lib/quillet, and in the build tree.
    [[nodiscard]] static QStringList searchPaths();

    /// Loads the first of `candidates` that exists and checks its interface
    /// version; null with a user-facing message otherwise. The library stays loaded.
    [[nodiscard]] static const TempoModule *loadFrom(const QStringList &candidates, QString *error);
};

} // namespace quillet::platform
