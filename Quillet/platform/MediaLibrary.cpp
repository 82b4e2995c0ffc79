#include "platform/MediaLibrary.h"

#include "platform/MediaModule.h"
#include "platform/TempoModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// Libraries FFmpeg pulls in whose teardown reaches state the whole process
// shares: libssh's ends the secure memory of the crypto library, wiping what
// the keyring's client and anyone else hold there. Once the module brought
// one in, it stays mapped for the rest of the process, so letting the module
// go never runs that teardown; the rest of FFmpeg is still let go.
constexpr std::array sharedTeardownLibraries {"libssh.so", "libssh-gcrypt.so"};

void keepLibrariesWithSharedTeardown()
{
    std::vector<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            const std::string_view base = path.substr(path.rfind('/') + 1);
            for (std::string_view name : sharedTeardownLibraries) {
                if (base.starts_with(name))
                    static_cast<std::vector<std::string> *>(data)->emplace_back(path);
            }
            return 0;
        },
        &found);
    // Already mapped: this only marks it never to be unloaded. The handle is
    // kept on purpose.
    for (const std::string &path : found)
        (void)dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Loads the first of `candidates` that exists and checks its interface
// version; the library is handed back in `loaded` for a caller that unloads it.
template <typename Module>
const Module *loadModule(
    const ModuleKind &kind, const QStringList &candidates, QString *error, std::unique_ptr<QLibrary> *loaded = nullptr)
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
        // Without `loaded` never unloaded: the objects the module hands out
        // point into its code.
        auto library = std::make_unique<QLibrary>(path);
        if (!library->load()) {
            qCWarning(lcMediaLibrary).noquote()
                << "couldn't load the" << kind.name << "module:" << library->errorString();
            return fail(kind.missingText);
        }
        const auto entry = reinterpret_cast<Entry>(library->resolve(kind.entryName));
        if (!entry) {
            qCWarning(lcMediaLibrary).noquote()
                << path << "is not a" << kind.name << "module:" << library->errorString();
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
        keepLibrariesWithSharedTeardown();
        if (loaded)
            *loaded = std::move(library);
        return module;
    }
    qCWarning(lcMediaLibrary).noquote() << "no" << kind.name << "module; looked for"
                                        << candidates.join(QStringLiteral(", "));
    return fail(kind.missingText);
}

// A module of this process, loaded on first use from any thread. A plain
// `get` keeps it loaded for the rest of the process (converters are made on
// audio threads, and after the first call it neither locks nor allocates).
// A `hold` keeps it loaded only while it lives, so a player that lets its
// decoder go also lets FFmpeg and the libraries it pulled in be unmapped once
// nothing else holds them. A module that failed to load is not looked for again.
template <typename Module> class SharedModule
{
public:
    const Module *get(const ModuleKind &kind, QString *error)
    {
        if (const Module *pinned = m_pinned.load(std::memory_order_acquire))
            return pinned;
        std::lock_guard lock(m_mutex);
        if (const Module *module = loadLocked(kind, error)) {
            m_pinned.store(module, std::memory_order_release);
            return module;
        }
        return nullptr;
    }

    std::shared_ptr<const Module> hold(const ModuleKind &kind, QString *error)
    {
        std::lock_guard lock(m_mutex);
        const Module *module = loadLocked(kind, error);
        if (!module)
            return nullptr;
        ++m_holds;
        return std::shared_ptr<const Module>(module, [this](const Module *) { release(); });
    }

    // The module while something keeps it loaded; null otherwise.
    const Module *loaded()
    {
        std::lock_guard lock(m_mutex);
        return m_module;
    }

private:
    const Module *loadLocked(const ModuleKind &kind, QString *error)
    {
        if (!m_module && !m_failed) {
            m_module = loadModule<Module>(kind, searchPathsFor(kind), &m_error, &m_library);
            m_failed = !m_module;
        }
        if (!m_module && error)
            *error = m_error;
        return m_module;
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        if (--m_holds > 0 || m_pinned.load(std::memory_order_relaxed))
            return;
        m_module = nullptr;
        if (m_library) {
            if (m_library->unload())
                qCDebug(lcMediaLibrary).noquote() << "unloaded" << m_library->fileName();
            else
                qCWarning(lcMediaLibrary).noquote() << "couldn't unload" << m_library->fileName();
        }
        m_library.reset();
    }

    std::mutex m_mutex;
    std::unique_ptr<QLibrary> m_library;
    const Module *m_module = nullptr;
    int m_holds = 0;
    bool m_failed = false;
    QString m_error;
    // Set once `get` was called; never cleared.
    std::atomic<const Module *> m_pinned {nullptr};
};

// Never destroyed: a hold may be let go by a thread that ends after exit().
auto &mediaModules = *new SharedModule<MediaModule>;
auto &tempoModules = *new SharedModule<TempoModule>;

// The tempo source of a decoder that holds the tempo module itself (below).
const TempoModule *heldTempoModule(QString *error)
{
    const TempoModule *tempo = tempoModules.loaded();
    if (!tempo && error)
        *error = tempoKind().missingText;
    return tempo;
}

// A decoder that keeps the media module loaded while it lives, and the tempo
// module from the first speed other than 1 on.
class HeldAudioDecoder final : public AudioDecoder
{
public:
    HeldAudioDecoder(std::shared_ptr<const MediaModule> media, std::unique_ptr<AudioDecoder> decoder)
        : m_media(std::move(media))
        , m_decoder(std::move(decoder))
    { }

    double durationSeconds() const override { return m_decoder->durationSeconds(); }
    bool seek(double seconds, QString *error) override { return m_decoder->seek(seconds, error); }
    bool setTempo(double tempo, QString *error) override
    {
        if (tempo != 1.0 && !m_tempo) {
            m_tempo = TempoLibrary::hold(error);
            if (!m_tempo)
                return false;
        }
        return m_decoder->setTempo(tempo, error);
    }
    int read(std::vector<float> &out, QString *error) override { return m_decoder->read(out, error); }

private:
    // Let go in reverse: the decoder, which points into both modules, first.
    std::shared_ptr<const MediaModule> m_media;
    std::shared_ptr<const TempoModule> m_tempo;
    std::unique_ptr<AudioDecoder> m_decoder;
};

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

std::shared_ptr<const MediaModule> MediaLibrary::hold(QString *error)
{
    return mediaModules.hold(mediaKind(), error);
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
    std::shared_ptr<const MediaModule> media = hold(error);
    if (!media)
        return nullptr;
    std::unique_ptr<AudioDecoder> decoder = media->openAudioDecoder(url, cancel, &heldTempoModule, error);
    if (!decoder) {
        // The message may be a literal of the module, which goes with it.
        if (error)
            *error = QString(error->constData(), error->size());
        return nullptr;
    }
    return std::make_unique<HeldAudioDecoder>(std::move(media), std::move(decoder));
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

std::shared_ptr<const TempoModule> TempoLibrary::hold(QString *error)
{
    return tempoModules.hold(tempoKind(), error);
}

} // namespace quillet::platform
