#include "library/MediaDuration.h"

#include "platform/MediaLibrary.h"

#include <QtConcurrent/QtConcurrentRun>

namespace quillet {

double probeMediaDuration(const QString &path)
{
    // The reading itself lives in the media module, loaded on first use.
    return platform::MediaLibrary::probeDurationSeconds(path);
}

QFuture<double> readMediaDuration(const QString &path)
{
    return QtConcurrent::run([path] { return probeMediaDuration(path); });
}

} // namespace quillet
