#include "platform/MediaLibrary.h"

#include "platform/MediaModule.h"
#include "platform/TempoModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcMediaLibrary, "com.quillet.macos.mediaLibrary")

namespace quillet::platform {

namespace {

// What tells one separately loaded module from another: its file, where a
// developer can point at another copy, its entry point and its user-facing texts.
struct ModuleKind
{
    const char *name;
    QString fileName;
    const char *overrideVariable;
    const char *buildPath;
    const char *entryName;
    int apiVersion;
    QString missingText;
    QString mismatchText;
};

#ifndef QUILLET_MEDIA_BUILD_PATH
#define QUILLET_MEDIA_BUILD_PATH nullptr
#endif
#ifndef QUILLET_TEMPO_BUILD_PATH
#define QUILLET_TEMPO_BUILD_PATH nullptr
#endif

const ModuleKind &mediaKind()
{
    static const ModuleKind kind {"media", QStringLiteral("quillet_media.so"), "QUILLET_MEDIA_MODULE",
        QUILLET_MEDIA_BUILD_PATH, QUILLET_MEDIA_ENTRY_NAME, MediaModule::apiVersion,
        QStringLiteral("Quillet's media component is missing or damaged. Reinstall Quillet to record and play audio."),
        QStringLiteral("Quillet's media component doesn't match this version of Quillet. Reinstall Quillet to record "
                       "and play audio.")};
    return kind;
}

const ModuleKind &tempoKind()
{
    static const ModuleKind kind {"tempo", QStringLiteral("quillet_tempo.so"), "QUILLET_TEMPO_MODULE",
        QUILLET_TEMPO_BUILD_PATH, QUILLET_TEMPO_ENTRY_NAME, TempoModule::apiVersion,
        QStringLiteral("Quillet's playback speed component is missing or damaged. Reinstall Quillet to play audio "
                       "at other speeds."),
        QStringLiteral("Quillet's playback speed component doesn't match this version of Quillet. Reinstall Quillet "
                       "to play audio at other speeds.")};
    return kind;
}

QStringList searchPathsFor(const ModuleKind &kind)
{
    const QString override = qEnvironmentVariable(kind.overrideVariable);
    if (!override.isEmpty())
        return {override};
    QStringList paths;
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        paths << QDir(appDir).filePath(kind.fileName)
              << QDir::cleanPath(appDir + QStringLiteral("/../lib/quillet/") + kind.fileName);
    }
    if (kind.buildPath)
        paths << QString::fromUtf8(kind.buildPath);
    paths.removeDuplicates();
    return paths;
}

// Loads the first of `candidates` that exists and checks its interface
// version. The library is never unloaded: the objects the module hands out
// point into its code, and unloading would run the teardown of every library
// FFmpeg pulls in, some of which tear down state other users in the process
// share (libssh ends the secure memory of the crypto library, for one).
template <typename Module>
const Module *loadModule(const ModuleKind &kind, const QStringList &candidates, QString *error)
{
    using Entry = const Module *(*)(int requestedVersion, int *moduleVersion);
    auto fail = [&](const QString &text) -> const Module * {
        if (error)
            *error = text;
        return nullptr;
    };
    for (const QString &path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        QLibrary library(path);
        if (!library.load()) {
            qCWarning(lcMediaLibrary).noquote()
                << "couldn't load the" << kind.name << "module:" << library.errorString();
            return fail(kind.missingText);
        }
        const auto entry = reinterpret_cast<Entry>(library.resolve(kind.entryName));
        if (!entry) {
            qCWarning(lcMediaLibrary).noquote()
                << path << "is not a" << kind.name << "module:" << library.errorString();
            return fail(kind.missingText);
        }
        int version = 0;
        const Module *module = entry(kind.apiVersion, &version);
        if (!module || version != kind.apiVersion) {
            qCWarning(lcMediaLibrary).noquote() << "the" << kind.name << "module" << path << "has interface version"
                                                << version << "but this build needs" << kind.apiVersion;
            return fail(kind.mismatchText);
        }
        qCDebug(lcMediaLibrary).noquote() << "loaded" << path;
        return module;
    }
    qCWarning(lcMediaLibrary).noquote() << "no" << kind.name << "module; looked for"
                                        << candidates.join(QStringLiteral(", "));
    return fail(kind.missingText);
}

// A module of this process, loaded on first use from any thread and kept for
// the rest of the process (converters are made on audio threads, and after
// the first call it neither locks nor allocates). A module that failed to
// load is not looked for again.
template <typename Module> class SharedModule
{
public:
    const Module *get(const ModuleKind &kind, QString *error)
    {
        if (const Module *loaded = m_loaded.load(std::memory_order_acquire))
            return loaded;
        std::lock_guard lock(m_mutex);
        if (!m_loaded.load(std::memory_order_relaxed) && !m_failed) {
            const Module *module = loadModule<Module>(kind, searchPathsFor(kind), &m_error);
            m_failed = !module;
            m_loaded.store(module, std::memory_order_release);
        }
        const Module *module = m_loaded.load(std::memory_order_relaxed);
        if (!module && error)
            *error = m_error;
        return module;
    }

private:
    std::mutex m_mutex;
    bool m_failed = false;
    QString m_error;
    std::atomic<const Module *> m_loaded {nullptr};
};

// Never destroyed: a module may be asked for by a thread that ends after exit().
auto &mediaModules = *new SharedModule<MediaModule>;
auto &tempoModules = *new SharedModule<TempoModule>;

} // namespace

QStringList MediaLibrary::searchPaths()
{
    return searchPathsFor(mediaKind());
}

const MediaModule *MediaLibrary::loadFrom(const QStringList &candidates, QString *error)
{
    return loadModule<MediaModule>(mediaKind(), candidates, error);
}

const MediaModule *MediaLibrary::module(QString *error)
{
    return mediaModules.get(mediaKind(), error);
}

double MediaLibrary::probeDurationSeconds(const QString &path)
{
    const MediaModule *media = module();
    return media ? media->probeDurationSeconds(path) : 0;
}

bool MediaLibrary::finishInterruptedRecording(const QString &path, QString *error)
{
    const MediaModule *media = module(error);
    return media && media->finishInterruptedRecording(path, error);
}

std::unique_ptr<AudioDecoder> MediaLibrary::openAudioDecoder(
    const QString &url, const std::atomic<bool> *cancel, QString *error)
{
    const MediaModule *media = module(error);
    return media ? media->openAudioDecoder(url, cancel, &TempoLibrary::module, error) : nullptr;
}

QStringList TempoLibrary::searchPaths()
{
    return searchPathsFor(tempoKind());
}

const TempoModule *TempoLibrary::loadFrom(const QStringList &candidates, QString *error)
{
    return loadModule<TempoModule>(tempoKind(), candidates, error);
}

const TempoModule *TempoLibrary::module(QString *error)
{
    return tempoModules.get(tempoKind(), error);
}

} // namespace quillet::platform
