#include "MediaLibrary.h"

#include "MediaModule.h"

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

const QString moduleFileName = QStringLiteral("quillet_media.so");

QString missingText()
{
    return QStringLiteral("Quillet's media component is missing or damaged. Reinstall Quillet to record and play audio.");
}

QString mismatchText()
{
    return QStringLiteral(
        "Quillet's media component doesn't match this version of Quillet. Reinstall Quillet to record and play audio.");
}

// Written once under loadMutex before loadDone is set; read-only afterwards.
const MediaModule *loadedModule = nullptr;
QString loadError;
std::atomic<bool> loadDone {false};
std::mutex loadMutex;

} // namespace

QStringList MediaLibrary::searchPaths()
{
    const QString override = qEnvironmentVariable("QUILLET_MEDIA_MODULE");
    if (!override.isEmpty())
        return {override};
    QStringList paths;
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        paths << QDir(appDir).filePath(moduleFileName)
              << QDir::cleanPath(appDir + QStringLiteral("/../lib/quillet/") + moduleFileName);
    }
#ifdef QUILLET_MEDIA_BUILD_PATH
    paths << QStringLiteral(QUILLET_MEDIA_BUILD_PATH);
#endif
    paths.removeDuplicates();
    return paths;
}

const MediaModule *MediaLibrary::loadFrom(const QStringList &candidates, QString *error)
{
    auto fail = [error](const QString &text) -> const MediaModule * {
        if (error)
            *error = text;
        return nullptr;
    };
    for (const QString &path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: writers and converters made by the module point into its code.
        QLibrary library(path);
        if (!library.load()) {
            qCWarning(lcMediaLibrary).noquote() << "couldn't load the media module:" << library.errorString();
            return fail(missingText());
        }
        const auto entry = reinterpret_cast<QuilletMediaEntry>(library.resolve(QUILLET_MEDIA_ENTRY_NAME));
        if (!entry) {
            qCWarning(lcMediaLibrary).noquote() << path << "is not a media module:" << library.errorString();
            return fail(missingText());
        }
        int version = 0;
        const MediaModule *media = entry(MediaModule::apiVersion, &version);
        if (!media || version != MediaModule::apiVersion) {
            qCWarning(lcMediaLibrary).noquote() << "the media module" << path << "has interface version" << version
                                                << "but this build needs" << MediaModule::apiVersion;
            return fail(mismatchText());
        }
        qCDebug(lcMediaLibrary).noquote() << "loaded" << path;
        return media;
    }
    qCWarning(lcMediaLibrary).noquote() << "no media module; looked for" << candidates.join(QStringLiteral(", "));
    return fail(missingText());
}

const MediaModule *MediaLibrary::module(QString *error)
{
    // After the first call this neither locks nor allocates (unless asked for
    // the message): converters are made on audio threads.
    if (!loadDone.load(std::memory_order_acquire)) {
        std::lock_guard lock(loadMutex);
        if (!loadDone.load(std::memory_order_relaxed)) {
            loadedModule = loadFrom(searchPaths(), &loadError);
            loadDone.store(true, std::memory_order_release);
        }
    }
    if (!loadedModule && error)
        *error = loadError;
    return loadedModule;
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

} // namespace quillet::platform
