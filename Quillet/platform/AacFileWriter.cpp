/*
 * Hands the making of an AAC writer to the media module, and gives null when that module cannot be
 * had.
 */
#include "platform/AacFileWriter.h"

#include "platform/MediaLibrary.h"
#include "platform/MediaModule.h"

namespace quillet::platform {

std::unique_ptr<AacFileWriter> AacFileWriter::create(const QString &path, QString *error)
{
    const MediaModule *media = MediaLibrary::module(error);
    return media ? media->createAacWriter(path, error) : nullptr;
}

} // namespace quillet::platform
